#include "codec/movie_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "codec/adpcm_encoder.h"
#include "codec/audio_input.h"
#include "codec/distortion.h"
#include "movie/frame_record.h"
#include "movie/movie_header.h"

namespace qivo::codec {

namespace {

constexpr size_t BUFFER_BYTES = 64000;
constexpr size_t LINE = 320;
constexpr uint32_t PICTURE_CODE_FLOOR = 2;  // bytes of the cheapest block code, a copy
// Exact movies: what two neighbouring records may take together. The header's rate is chosen
// afterwards, and a ring of blocks up to 16 KB holds this much beside the frame on the screen.
constexpr uint32_t EXACT_PAIR_LIMIT = 98304;
// Lambda before anything is known of the pictures, and the lambda at which every block takes
// its cheapest code.
constexpr double FIRST_LAMBDA = 400;
constexpr double CHEAPEST_LAMBDA = 1e12;
constexpr double EXACT_LAMBDA = 1;
constexpr int MAX_TIGHTENINGS = 8;
// A picture that comes to less than this share of its budget is filled up to it.
constexpr double FILL_SHARE = 0.9;
// A picture that comes to more than this share of its budget is cut down to it.
constexpr double OVERSHOOT_SHARE = 1.1;
// The block-coded frames after a key frame that are coded on trial with either width of key.
constexpr size_t TRIAL_FRAMES = 10;
// Frames from one key frame to the next that a trial plans for without a key interval.
constexpr double TRIAL_SEGMENT_SECONDS = 2;

std::string frames_per_second(uint16_t frame_rate) {
    std::string text = std::to_string(frame_rate / 100);
    if (frame_rate % 100 != 0) {
        text += "." + std::to_string(frame_rate % 100 / 10) +
                (frame_rate % 10 != 0 ? std::to_string(frame_rate % 10) : "");
    }
    return text;
}

double clamp_lambda(double lambda, double least) {
    return std::clamp(lambda, std::max(least, 1.0), CHEAPEST_LAMBDA);
}

}  // namespace

// A run of pictures that share a palette, from a key frame up to the next one.
struct MovieEncoder::Segment {
    uint32_t first = 0;  // the frame number of the key frame
    Palette palette{};
    std::unique_ptr<Distortion> distortion;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::vector<int32_t>> hints;
    std::vector<std::vector<uint8_t>> sources;
    size_t size() const { return pixels.size(); }
};

MovieEncoder::MovieEncoder(uint16_t width, uint16_t height, const EncodeSettings& settings)
    : layout_(make_picture_layout(width, height)),
      settings_(settings),
      asked_rate_(settings.data_rate),
      blocks_(layout_, settings.block),
      reference_(BUFFER_BYTES, 0),
      target_(BUFFER_BYTES, 0),
      decoded_(BUFFER_BYTES, 0) {
    if (settings.frame_rate < 100) {
        throw EncodeError("the frame rate must be at least 1 frame per second");
    }
    if (settings.key_interval < 0) {
        throw EncodeError("the key frame interval cannot be negative");
    }
    key_interval_frames_ =
        settings.key_interval == 0
            ? 0
            : std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(
                                        settings.key_interval * settings.frame_rate / 100.0)));
    if (exact()) {
        drive_ = std::make_unique<ReadAhead>(INFINITY, EXACT_PAIR_LIMIT);
        lambda_ = EXACT_LAMBDA;
    } else {
        lambda_ = clamp_lambda(FIRST_LAMBDA, settings.least_lambda);
        fit_drive();
    }
}

MovieEncoder::~MovieEncoder() = default;

void MovieEncoder::set_sound(std::vector<uint8_t> samples) {
    if (settings_.frame_rate < min_frame_rate_with_sound()) {
        throw EncodeError("with sound the frame rate must be at least " +
                          std::to_string(min_frame_rate_with_sound() / 100.0).substr(0, 4) +
                          " frames per second: the player takes at most " +
                          std::to_string(MAX_FRAME_SAMPLES) + " samples a frame");
    }
    if (frames_added_ > 0) {
        throw EncodeError("the sound must be given before the first frame");
    }
    has_sound_ = true;
    samples_ = std::move(samples);
    if (!exact()) {
        settings_.data_rate = asked_rate_;
        notes_.clear();
        fit_drive();
    }
}

uint64_t MovieEncoder::sound_cut() const {
    const uint64_t used = frame_sample_start(frames_added_, settings_.frame_rate);
    return samples_.size() > used ? samples_.size() - used : 0;
}

std::vector<uint8_t> MovieEncoder::sound_block(uint32_t frame) const {
    if (!has_sound_) {
        return {};
    }
    const uint64_t start = frame_sample_start(frame, settings_.frame_rate);
    const uint32_t count = frame_sample_count(frame, settings_.frame_rate);
    std::vector<uint8_t> block(count, 128);
    if (start < samples_.size()) {
        const size_t have = std::min<size_t>(count, samples_.size() - start);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(start), have, block.begin());
    }
    if (settings_.adpcm) {
        return encode_adpcm_block(block);
    }
    return block;
}

uint32_t MovieEncoder::record_overhead(uint32_t frame, bool key) const {
    uint32_t bytes = record_fixed_bytes(has_sound_);
    if (has_sound_) {
        const uint32_t samples = frame_sample_count(frame, settings_.frame_rate);
        bytes += settings_.adpcm ? (samples == 0 ? 0 : 4 + samples / 2) : samples;
    }
    return bytes + (key ? PALETTE_BYTES : 0);
}

uint32_t MovieEncoder::key_length(uint32_t frame, bool half) const {
    const uint32_t pixels = uint32_t{layout_.width} * layout_.height;
    return record_overhead(frame, true) + (half ? pixels / 2 : pixels);
}

uint32_t MovieEncoder::least_length(uint32_t frame) const {
    const uint32_t blocks = uint32_t{layout_.block_cols} * layout_.block_rows;
    return record_overhead(frame, false) + PICTURE_CODE_FLOOR * blocks;
}

void MovieEncoder::fit_drive() {
    // The largest sound block of any frame stands for all of them.
    const uint32_t least = std::max(least_length(0), least_length(1));
    const uint32_t half_key = std::max(key_length(0, true), key_length(1, true));
    const std::string what = std::to_string(layout_.width) + "x" + std::to_string(layout_.height) +
                             " at " + frames_per_second(settings_.frame_rate) + " frames/s" +
                             (has_sound_ ? " with this sound" : "");
    const uint32_t asked = settings_.data_rate;
    settings_.data_rate = best_ring_rate(asked);
    if (settings_.data_rate != asked) {
        notes_.push_back("a movie made for " + std::to_string(settings_.data_rate) +
                         " bytes/s looks better than one made for " + std::to_string(asked) +
                         " at " + frames_per_second(settings_.frame_rate) +
                         " frames/s: at higher rates the player's read-ahead ring has too few "
                         "blocks to hold a full-width key frame beside the frame after it");
    }
    // A rate whose blocks leave the ring no room for a key frame beside the next frame cannot be
    // played at all: the movie is made for the highest rate that can.
    const uint32_t fitted = settings_.data_rate;
    while (settings_.data_rate > 1 &&
           ring_shape(settings_.data_rate, settings_.frame_rate).pair_limit < half_key + least) {
        settings_.data_rate -= std::max<uint32_t>(1, settings_.data_rate / 1000);
    }
    if (settings_.data_rate != fitted) {
        notes_.push_back(
            "the player's read-ahead ring takes at most " + std::to_string(settings_.data_rate) +
            " bytes/s at " + frames_per_second(settings_.frame_rate) +
            " frames/s; the movie is made for that rather than " + std::to_string(fitted));
    }
    ring_ = ring_shape(settings_.data_rate, settings_.frame_rate);
    drive_ = std::make_unique<ReadAhead>(
        settings_.data_rate * 100.0 / settings_.frame_rate * DRIVE_MARGIN, ring_.pair_limit);
    if (drive_->per_frame() <= least) {
        const auto lowest = static_cast<uint32_t>(
            std::ceil(least * 1.05 * settings_.frame_rate / 100.0 / DRIVE_MARGIN));
        throw EncodeError("--rate " + std::to_string(settings_.data_rate) + " is too low for " +
                          what + ": a frame in which nothing moves takes " + std::to_string(least) +
                          " bytes; ask for " + std::to_string(lowest) +
                          " bytes/s or more, a smaller picture, fewer frames a second" +
                          (has_sound_ && !settings_.adpcm ? " or --adpcm" : ""));
    }
}

uint32_t MovieEncoder::best_ring_rate(uint32_t asked) const {
    // The player's ring has fewer and larger blocks the higher the rate, and the key frame and
    // the frame after it must share all but two of them. Over some rates a full-width key frame
    // leaves the frame after it less than its share, or does not fit at all; a movie made for a
    // lower rate with more blocks then looks better. Each rate is weighed by the bytes a run
    // of frames from one key frame to the next has for its block-coded pictures; the rates
    // weighed are the one asked and, below it, the highest of each number of blocks, so a
    // higher rate asked never gives a worse movie.
    const bool half = settings_.key_width == KeyWidth::HALF;
    const uint32_t key = std::max(key_length(0, half), key_length(1, half));
    const uint32_t least = std::max(least_length(0), least_length(1));
    const uint32_t run = key_interval_frames_ != 0
                             ? std::max<uint32_t>(key_interval_frames_, 2)
                             : std::max<uint32_t>(2, 10u * settings_.frame_rate / 100u);
    auto bytes_of_run = [&](uint32_t rate) {
        const RingShape ring = ring_shape(rate, settings_.frame_rate);
        const double per_frame = rate * 100.0 / settings_.frame_rate * DRIVE_MARGIN;
        if (ring.pair_limit < key + least) {
            return -1.0;
        }
        const double after_key = std::min(per_frame, static_cast<double>(ring.pair_limit - key));
        return run * per_frame - key - (per_frame - after_key);
    };
    uint32_t best = asked;
    double best_bytes = bytes_of_run(asked);
    const RingShape asked_ring = ring_shape(asked, settings_.frame_rate);
    const uint32_t asked_blocks =
        asked_ring.block_size == 0 ? 1 : std::max<uint32_t>(1, RING_BYTES / asked_ring.block_size);
    for (uint32_t blocks = asked_blocks + 1; blocks <= RING_BYTES / 1024; ++blocks) {
        // The highest rate whose block takes a blocks'th of the ring.
        const uint32_t block = RING_BYTES / blocks;
        auto rate = static_cast<uint32_t>(uint64_t{block} * settings_.frame_rate / 100);
        while (rate > 1 && ring_shape(rate, settings_.frame_rate).block_size > block) {
            --rate;
        }
        if (rate >= asked) {
            continue;
        }
        const double bytes = bytes_of_run(rate);
        if (bytes > best_bytes) {
            best = rate;
            best_bytes = bytes;
        }
    }
    return best;
}

uint32_t MovieEncoder::min_key_distance() const {
    if (exact()) {
        return 1;
    }
    // After a key frame the read-ahead starts from nothing; frames at their cheapest save the
    // rest of the drive's bytes for the next key frame, of half width at the least.
    ReadAhead drive(drive_->per_frame(), drive_->pair_limit());
    drive.add(key_length(0, false), true);
    for (uint32_t n = 1; n < 100000; ++n) {
        if (drive.room() >= key_length(n, true)) {
            return n;
        }
        drive.add(least_length(n), false);
    }
    return UINT32_MAX;
}

void MovieEncoder::add_frame(const IndexedFrame& frame) {
    const size_t pixels = size_t{layout_.width} * layout_.height;
    const uint32_t number = frames_added_;
    if (frame.pixels.size() != pixels || frame.palette == nullptr ||
        (!frame.source.empty() && frame.source.size() != pixels * 3)) {
        throw EncodeError("frame " + std::to_string(number) + " is not " +
                          std::to_string(layout_.width) + "x" + std::to_string(layout_.height) +
                          " pixels with a palette");
    }
    Segment* latest = waiting_ != nullptr ? waiting_.get() : pending_.get();
    const bool new_palette = latest == nullptr || *frame.palette != latest->palette;
    bool key = new_palette || frame.force_key ||
               (key_interval_frames_ != 0 && number - latest->first >= key_interval_frames_);
    if (min_key_distance_ == 0) {
        min_key_distance_ = min_key_distance();
    }
    if (key && latest != nullptr && number - latest->first < min_key_distance_) {
        if (new_palette) {
            throw EncodeError("frame " + std::to_string(number) + " brings a new palette " +
                              std::to_string(number - latest->first) +
                              " frames after the last key frame; at this rate key frames must "
                              "lie at least " +
                              std::to_string(min_key_distance_) + " frames apart");
        }
        key = false;  // the rate cannot pay for it yet
    }
    if (key) {
        auto next = std::make_unique<Segment>();
        next->first = number;
        next->palette = *frame.palette;
        next->distortion = std::make_unique<Distortion>(
            exact() ? Distortion::exact() : Distortion::perceptual(*frame.palette));
        Segment* segment = next.get();
        segment->pixels.emplace_back(frame.pixels.begin(), frame.pixels.end());
        segment->hints.emplace_back(frame.hints.begin(), frame.hints.end());
        segment->sources.emplace_back(frame.source.begin(), frame.source.end());
        if (pending_ == nullptr) {
            pending_half_ = choose_half_width(*segment, lambda_);
            pending_ = std::move(next);
        } else {
            if (waiting_ != nullptr) {
                flush(waiting_.get());
                pending_ = std::move(waiting_);
            }
            waiting_ = std::move(next);
        }
    } else {
        latest->pixels.emplace_back(frame.pixels.begin(), frame.pixels.end());
        latest->hints.emplace_back(frame.hints.begin(), frame.hints.end());
        latest->sources.emplace_back(frame.source.begin(), frame.source.end());
    }
    if (waiting_ != nullptr && waiting_->size() > look_ahead_frames()) {
        flush(waiting_.get());
        pending_ = std::move(waiting_);
    }
    ++frames_added_;
}

size_t MovieEncoder::look_ahead_frames() const {
    const bool trial =
        settings_.try_key_widths && !exact() && settings_.key_width == KeyWidth::AUTOMATIC;
    return trial ? TRIAL_FRAMES : 0;
}

bool MovieEncoder::choose_half_width(const Segment& segment, double lambda) const {
    const std::vector<uint8_t>& pixels = segment.pixels[0];
    const Distortion& distortion = *segment.distortion;
    if (exact()) {
        for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
            if (pixels[i] != pixels[i + 1]) {
                return false;
            }
        }
        return true;
    }
    if (settings_.key_width == KeyWidth::HALF) {
        return true;
    }
    // Half width where the error of showing each pixel pair in one colour costs less than the
    // bytes it saves, and the picture looks no worse than the last one did: the frames after
    // the key frame have their own changes to make with the bytes saved, and cannot be counted
    // on to mend it soon.
    const double saved = lambda * (static_cast<double>(pixels.size()) / 2.0);
    const double allowed = std::min(saved, static_cast<double>(shown_distortion_));
    double error = 0;
    static constexpr uint8_t PAIR[2] = {0, 1};
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
        if (pixels[i] != pixels[i + 1]) {
            const uint8_t colour = distortion.representative(&pixels[i], PAIR, 2);
            error += distortion(pixels[i], colour) + distortion(pixels[i + 1], colour);
            if (error > allowed) {
                return false;
            }
        }
    }
    return error < saved;
}

struct MovieEncoder::Snapshot {
    ReadAhead drive;
    double lambda;
    double lambda_exponent;
    std::vector<uint8_t> reference;
    std::vector<MovieFrame> records;  // those written since the snapshot's start
    size_t records_before;
    uint32_t half_width_keys;
    uint64_t shown_distortion;
    PictureQuality quality;
    BlockEncoder::Memory blocks;
};

MovieEncoder::Snapshot MovieEncoder::snapshot(size_t records_before) const {
    return {*drive_,
            lambda_,
            lambda_exponent_,
            reference_,
            std::vector<MovieFrame>(records_.begin() + static_cast<std::ptrdiff_t>(records_before),
                                    records_.end()),
            records_before,
            half_width_keys_,
            shown_distortion_,
            quality_,
            blocks_.memory()};
}

void MovieEncoder::restore(Snapshot& saved) {
    *drive_ = saved.drive;
    lambda_ = saved.lambda;
    lambda_exponent_ = saved.lambda_exponent;
    reference_ = saved.reference;
    records_.resize(saved.records_before);
    std::move(saved.records.begin(), saved.records.end(), std::back_inserter(records_));
    half_width_keys_ = saved.half_width_keys;
    shown_distortion_ = saved.shown_distortion;
    quality_ = saved.quality;
    blocks_.restore(saved.blocks);
}

double MovieEncoder::key_on_trial(Segment& next, bool half) {
    Snapshot saved = snapshot(records_.size());
    // The frames after the key frame plan for a run of the usual length that saves up for a
    // key frame of full width, alike for both widths.
    const auto usual =
        key_interval_frames_ != 0
            ? size_t{key_interval_frames_}
            : static_cast<size_t>(TRIAL_SEGMENT_SECONDS * settings_.frame_rate / 100);
    const size_t planned = std::max(next.size(), usual);
    const double need_at_end = std::max(0.0, key_length(next.first, false) - drive_->per_frame());
    on_trial_ = true;
    // The frames tried stand for all those up to the next key frame: what the key frame leaves
    // wrong, the frames copied from it carry on.
    const size_t end = std::min(next.size(), TRIAL_FRAMES + 1);
    double distortion = static_cast<double>(write_key(next, half));
    if (end > 1) {
        distortion += static_cast<double>(write_block_frames(next, end, planned, need_at_end, 0)) *
                      static_cast<double>(planned - 1) / static_cast<double>(end - 1);
    }
    on_trial_ = false;
    restore(saved);
    return distortion;
}

void MovieEncoder::flush(Segment* next) {
    Segment& segment = *pending_;
    const size_t n = segment.size();
    bool half = pending_half_;
    const uint32_t next_first = segment.first + static_cast<uint32_t>(n);
    // A key frame of full width where the frames before it can save up for it; whether half
    // width pays is tried once that is known.
    const bool trial = next != nullptr && look_ahead_frames() > 0;
    bool next_half = next != nullptr && !trial && choose_half_width(*next, lambda_);
    auto next_length = [&] { return next == nullptr ? 0 : key_length(next_first, next_half); };

    // The key frame must have been read when it is due, and must leave room in the ring for
    // the frame after it.
    const uint32_t full_key = key_length(segment.first, false);
    if (!half && (full_key > drive_->room() ||
                  full_key + least_length(segment.first + 1) > drive_->pair_limit())) {
        half = true;
    }
    // Can frames at their cheapest, after this key frame, save up for the next one?
    auto affordable = [&] {
        if (next == nullptr) {
            return true;
        }
        ReadAhead drive = *drive_;
        drive.add(key_length(segment.first, half), true);
        for (size_t k = 1; k < n; ++k) {
            drive.add(least_length(segment.first + static_cast<uint32_t>(k)), false);
        }
        return drive.room() >= next_length();
    };
    if (!affordable()) {
        next_half = true;
        if (!affordable()) {
            half = true;
        }
        if (exact() && !affordable()) {
            ++inexact_frames_;
        }
    }
    auto write_segment = [&] {
        const uint64_t key = write_key(segment, half);
        const double need_at_end =
            next == nullptr || exact() ? 0.0 : std::max(0.0, next_length() - drive_->per_frame());
        return key + write_block_frames(segment, n, n, need_at_end, next_length());
    };
    if (!trial || next_half) {
        write_segment();
    } else {
        // Both widths of the next key frame are tried: the frames of this segment save up for
        // it, and it and the frames after it show its error.
        const size_t records_before = records_.size();
        Snapshot start = snapshot(records_before);
        const double full_cost = static_cast<double>(write_segment()) + key_on_trial(*next, false);
        Snapshot with_full = snapshot(records_before);
        restore(start);
        next_half = true;
        const double half_cost = static_cast<double>(write_segment()) + key_on_trial(*next, true);
        if (full_cost < half_cost) {
            restore(with_full);
            next_half = false;
        }
    }
    pending_half_ = next_half;
}

// Writes the segment's frames 1 to end - 1 of `planned`, saving `need_at_end` bytes for the key
// frame after the last (of `next_length` bytes, 0 for none); gives their summed distortion.
uint64_t MovieEncoder::write_block_frames(Segment& segment, size_t end, size_t planned,
                                          double need_at_end, uint32_t next_length) {
    const double per_frame = drive_->per_frame();
    // What the frames after each one can still save at their cheapest.
    std::vector<double> later_savings(planned + 1, 0.0);
    for (size_t k = planned - 1; k >= 1; --k) {
        later_savings[k - 1] =
            later_savings[k] + per_frame - least_length(segment.first + static_cast<uint32_t>(k));
    }
    uint64_t distortion = 0;
    for (size_t k = 1; k < end; ++k) {
        const auto frame = segment.first + static_cast<uint32_t>(k);
        double most = drive_->room() - std::max(0.0, need_at_end - std::max(0.0, later_savings[k]));
        if (k + 1 == planned && next_length != 0) {
            most = std::min(most, static_cast<double>(drive_->pair_limit()) - next_length);
        }
        most = std::max(most, static_cast<double>(least_length(frame)));
        double target = most;
        if (!exact()) {
            const double frames_left = static_cast<double>(planned - k);
            const double carried = std::min(drive_->read_ahead(), double{READ_AHEAD_BYTES});
            target = (carried + frames_left * per_frame - need_at_end) / frames_left;
            target = std::clamp(target, static_cast<double>(least_length(frame)), most);
        }
        write_block_frame(segment, k, target, most);
        distortion += shown_distortion_;
    }
    return distortion;
}

// Gives the key picture's distortion against its frame (none at full width).
uint64_t MovieEncoder::write_key(Segment& segment, bool half) {
    const std::vector<uint8_t>& pixels = segment.pixels[0];
    const size_t width = layout_.width;
    uint64_t distortion = 0;
    MovieFrame record;
    record.flags = FRAME_KEY;
    record.sound = sound_block(segment.first);
    record.palette.assign(segment.palette.begin(), segment.palette.end());
    if (half) {
        record.flags |= FRAME_HALF_WIDTH;
        record.picture.resize(pixels.size() / 2);
        static constexpr uint8_t PAIR[2] = {0, 1};
        for (size_t i = 0; i < record.picture.size(); ++i) {
            const uint8_t colour = segment.distortion->representative(&pixels[i * 2], PAIR, 2);
            record.picture[i] = colour;
            distortion += (*segment.distortion)(pixels[i * 2], colour) +
                          (*segment.distortion)(pixels[i * 2 + 1], colour);
        }
        for (size_t y = 0; y < layout_.height; ++y) {
            uint8_t* line = reference_.data() + layout_.offset + y * LINE;
            for (size_t x = 0; x < width; ++x) {
                line[x] = record.picture[y * (width / 2) + x / 2];
            }
        }
        ++half_width_keys_;
        if (exact()) {
            for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
                if (pixels[i] != pixels[i + 1]) {
                    ++inexact_frames_;
                    break;
                }
            }
        }
    } else {
        record.picture = pixels;
        for (size_t y = 0; y < layout_.height; ++y) {
            std::memcpy(reference_.data() + layout_.offset + y * LINE, pixels.data() + y * width,
                        width);
        }
    }
    const uint32_t length =
        record_overhead(segment.first, true) + static_cast<uint32_t>(record.picture.size());
    drive_->add(length, true);
    records_.push_back(std::move(record));
    measure(segment, 0);
    return distortion;
}

void MovieEncoder::write_block_frame(Segment& segment, size_t k, double target, double most) {
    const auto frame = segment.first + static_cast<uint32_t>(k);
    for (size_t y = 0; y < layout_.height; ++y) {
        std::memcpy(target_.data() + layout_.offset + y * LINE,
                    segment.pixels[k].data() + y * layout_.width, layout_.width);
    }
    const uint32_t overhead = record_overhead(frame, false);
    const double limit = most - overhead;
    const double wanted = std::max(target - overhead, 1.0);
    // The bytes the picture should come to: its share, or exactly as given within the limit.
    const double budget = exact() ? limit : std::min(wanted, limit);
    // The largest lambda tried whose picture came out over the budget, and the least whose
    // picture came within it: between two such codings the picture can be made to fit its
    // budget block by block.
    double over = 0;
    double under = 0;
    // Lambda is found for the picture's bytes: the record's fixed part and sound are given.
    uint64_t distortion = 0;
    auto code = [&](double lambda) {
        codes_.clear();
        distortion = blocks_
                         .encode(reference_.data(), target_.data(), *segment.distortion, lambda,
                                 codes_, decoded_.data(), segment.hints[k])
                         .distortion;
        const auto bytes = static_cast<double>(codes_.size());
        if (bytes > budget) {
            over = std::max(over, lambda);
        } else if (under == 0 || lambda < under) {
            under = lambda;
        }
        return bytes;
    };
    double lambda = exact() ? EXACT_LAMBDA : clamp_lambda(lambda_, settings_.least_lambda);
    double bytes = code(lambda);

    if (exact()) {
        // A picture that has changed beyond what block codes carry well becomes a key frame,
        // where it fits beside the frame before it.
        const uint32_t key = key_length(frame, false);
        if (bytes + overhead > settings_.scene_change_share * key && key <= drive_->room()) {
            Segment single;
            single.first = frame;
            single.palette = segment.palette;
            single.pixels.push_back(segment.pixels[k]);
            single.sources.push_back(segment.sources[k]);
            single.distortion = std::make_unique<Distortion>(Distortion::exact());
            write_key(single, choose_half_width(single, lambda));
            return;
        }
    }
    if (!exact()) {
        const bool at_floor = lambda <= settings_.least_lambda * 1.001;
        const bool far_off = std::abs(std::log(bytes / wanted)) > std::log(1.2);
        if (bytes > limit || (far_off && !(bytes < wanted && at_floor))) {
            // Off its share: once more, with lambda moved as far as the bytes have followed it
            // so far.
            const double first_lambda = lambda;
            const double first_bytes = bytes;
            lambda = clamp_lambda(lambda * std::pow(bytes / wanted, 1.0 / lambda_exponent_),
                                  settings_.least_lambda);
            bytes = code(lambda);
            if (lambda != first_lambda && bytes != first_bytes) {
                lambda_exponent_ = std::clamp(
                    std::log(first_bytes / bytes) / std::log(lambda / first_lambda), 0.1, 1.5);
            }
            if (bytes > limit && first_bytes <= limit) {
                lambda = first_lambda;
                bytes = code(lambda);
            }
        }
    }
    bool inexact = false;
    if (bytes > limit) {
        for (int i = 0; i < MAX_TIGHTENINGS && bytes > limit; ++i) {
            lambda = clamp_lambda(lambda * std::clamp(std::pow(bytes / limit, 3.0), 1.5, 16.0), 0);
            bytes = code(lambda);
        }
        if (bytes > limit) {
            lambda = CHEAPEST_LAMBDA;
            bytes = code(lambda);
        }
        inexact = exact();
    }
    // Whether a coding at a higher lambda than the one kept comes within the budget: looked
    // for where none has yet. Where every block changes alike, the bytes fall from far over the
    // budget to far under it within a small step of lambda, and the tries above may all have
    // landed over it.
    auto within_at_a_higher_lambda = [&] {
        const double kept = lambda;
        double cheaper = lambda;
        double cheaper_bytes = bytes;
        for (int i = 0; i < MAX_TIGHTENINGS && under <= kept; ++i) {
            cheaper = clamp_lambda(
                cheaper *
                    std::clamp(std::pow(cheaper_bytes / budget, 1.0 / lambda_exponent_), 2.0, 64.0),
                0);
            cheaper_bytes = code(cheaper);
        }
        if (under <= kept) {
            code(kept);  // none did: the coding kept stands
        }
        return under > kept;
    };
    if (over > 0 && over < lambda && bytes < FILL_SHARE * budget) {
        // Where lambda falls from too many bytes to far too few (blocks that all change alike
        // take their better codes at the same lambda), the better codes come back block by
        // block as far as the budget goes.
        codes_.clear();
        const CodedPicture coded = blocks_.encode_within(
            reference_.data(), target_.data(), *segment.distortion, over, lambda,
            static_cast<size_t>(std::max(budget, 0.0)), codes_, decoded_.data(), segment.hints[k]);
        bytes = static_cast<double>(coded.bytes);
        distortion = coded.distortion;
        // The next picture starts from the lambda at which the bytes fell away.
        lambda = over;
    } else if (!exact() && bytes > OVERSHOOT_SHARE * budget && within_at_a_higher_lambda()) {
        // Well over its share, where a cheaper coding comes within it: what one picture takes
        // beyond its share the pictures after it must give up, and those before the next key
        // frame would give up nearly all.
        codes_.clear();
        const CodedPicture coded = blocks_.encode_within(
            reference_.data(), target_.data(), *segment.distortion, lambda, under,
            static_cast<size_t>(std::min(OVERSHOOT_SHARE * budget, limit)), codes_, decoded_.data(),
            segment.hints[k]);
        bytes = static_cast<double>(coded.bytes);
        distortion = coded.distortion;
    }
    if (inexact) {
        ++inexact_frames_;
    }
    shown_distortion_ = distortion;
    if (!exact()) {
        // The next frame starts from this one's lambda, moved halfway towards its share.
        lambda_ = clamp_lambda(lambda * std::pow(bytes / wanted, 0.5 / lambda_exponent_),
                               settings_.least_lambda);
    }
    bytes += overhead;
    blocks_.accept();
    for (size_t y = 0; y < layout_.height; ++y) {
        const size_t at = layout_.offset + y * LINE;
        std::memcpy(reference_.data() + at, decoded_.data() + at, layout_.width);
    }
    MovieFrame record;
    record.sound = sound_block(frame);
    record.picture = codes_;
    drive_->add(static_cast<uint32_t>(bytes), false);
    records_.push_back(std::move(record));
    measure(segment, k);
}

void MovieEncoder::measure(const Segment& segment, size_t k) {
    const std::vector<uint8_t>& source = segment.sources[k];
    if (source.empty() || on_trial_) {
        return;
    }
    std::vector<uint8_t> shown(source.size());
    size_t at = 0;
    for (size_t y = 0; y < layout_.height; ++y) {
        const uint8_t* line = reference_.data() + layout_.offset + y * LINE;
        for (size_t x = 0; x < layout_.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                shown[at++] = from_dac(segment.palette[line[x] * 3 + c]);
            }
        }
    }
    quality_.add(source, shown, layout_.width, layout_.height);
}

MovieWriter MovieEncoder::finish(EncodeSummary* summary) {
    if (waiting_ != nullptr) {
        flush(waiting_.get());
        pending_ = std::move(waiting_);
    }
    if (pending_ != nullptr) {
        flush(nullptr);
        pending_.reset();
    }
    if (records_.empty()) {
        throw EncodeError("a movie needs at least one frame");
    }
    MovieWriter writer(layout_.width, layout_.height);
    writer.set_frame_rate(settings_.frame_rate);
    writer.set_sound_mode(has_sound_ ? 1 : 0);
    writer.set_adpcm(has_sound_ && settings_.adpcm ? 1 : 0);
    for (const MovieFrame& record : records_) {
        writer.add_frame(record);
    }
    std::vector<RecordSize> sizes;
    std::vector<uint32_t> lengths;
    uint32_t largest_pair = 0;
    for (uint32_t i = 0; i < writer.frame_total(); ++i) {
        lengths.push_back(writer.record_length(i));
        sizes.push_back({lengths.back(), (records_[i].flags & FRAME_KEY) != 0});
        if (i > 0) {
            largest_pair = std::max(largest_pair, lengths[i - 1] + lengths[i]);
        }
    }
    largest_pair = std::max(largest_pair, lengths[0]);
    uint32_t data_rate = settings_.data_rate;
    if (exact()) {
        // The rate of the worst stretch, unless the ring's blocks would then be too large for
        // the largest neighbours; then the largest rate whose ring holds them.
        const auto needed = static_cast<uint32_t>(
            std::ceil(lowest_data_rate(sizes, settings_.frame_rate) / DRIVE_MARGIN));
        data_rate = std::max<uint32_t>(needed, (3 * settings_.frame_rate + 99) / 100);
        while (data_rate > 1 &&
               ring_shape(data_rate, settings_.frame_rate).pair_limit < largest_pair) {
            data_rate -= std::max<uint32_t>(1, data_rate / 2000);
        }
    }
    // The player's ring is shaped by the header's rate; a smaller ring reads less ahead, so the
    // drive a movie needs is counted with the ring it will have.
    const uint32_t lowest = lowest_data_rate(
        sizes, settings_.frame_rate, ring_shape(data_rate, settings_.frame_rate).pair_limit);
    if (exact()) {
        const auto needed = static_cast<uint32_t>(std::ceil(lowest / DRIVE_MARGIN));
        if (data_rate < needed) {
            notes_.push_back("the movie's worst stretch needs a drive of " +
                             std::to_string(needed) + " bytes/s; its header says " +
                             std::to_string(data_rate) +
                             ", the most at which the player's read-ahead ring holds its largest "
                             "neighbouring frames");
        }
    }
    writer.set_data_rate(data_rate);
    const MovieHeader header = writer.header();
    const RingShape ring = ring_shape(data_rate, settings_.frame_rate);
    const std::string problem = ring_fit_problem(lengths, ring.block_size);
    if (!problem.empty()) {
        throw EncodeError(problem);
    }
    if (summary != nullptr) {
        *summary = {};
        summary->frames = writer.frame_total();
        for (const MovieFrame& record : records_) {
            if ((record.flags & FRAME_KEY) != 0) {
                ++summary->key_frames;
            }
            summary->picture_bytes += record.palette.size() + record.picture.size();
            summary->sound_bytes += record.sound.size();
        }
        summary->half_width_keys = half_width_keys_;
        summary->file_bytes = writer.bytes().size();
        summary->data_rate = header.data_rate;
        summary->lowest_rate = lowest;
        uint64_t total = 0;
        for (const uint32_t length : lengths) {
            total += length;
        }
        summary->mean_rate = static_cast<double>(total) * settings_.frame_rate / 100.0 /
                             static_cast<double>(lengths.size());
        summary->worst_second = worst_second_bytes(sizes, settings_.frame_rate);
        summary->inexact_frames = inexact_frames_;
        summary->block_size = static_cast<uint16_t>(ring.block_size);
        summary->block_count = static_cast<uint16_t>(RING_BYTES / ring.block_size);
        summary->quality = quality_;
        summary->codes = blocks_.total_counts();
    }
    return writer;
}

std::string ring_fit_problem(std::span<const uint32_t> record_lengths, uint32_t block_size) {
    if (block_size == 0 || block_size > 65535) {
        return "the read-ahead block size must be 1 to 65535 bytes";
    }
    const uint64_t ring = uint64_t{RING_BYTES / block_size} * block_size;
    // The record on the screen keeps its block and the one before it from being refilled: in
    // the worst case it starts at the last byte of a block, so the two records may take all but
    // two blocks of the ring. The first record of a seek starts the ring and has it all.
    const uint64_t pair_limit = ring >= 2 * uint64_t{block_size} ? ring - 2 * block_size : 0;
    for (size_t i = 0; i < record_lengths.size(); ++i) {
        const uint64_t alone = record_lengths[i];
        if (alone >= ring) {
            return "frame " + std::to_string(i) + " (" + std::to_string(alone) +
                   " bytes) is larger than the player's read-ahead ring of " +
                   std::to_string(ring) + " bytes at this data rate";
        }
        if (i > 0 && alone + record_lengths[i - 1] > pair_limit) {
            return "frames " + std::to_string(i - 1) + " and " + std::to_string(i) + " (" +
                   std::to_string(record_lengths[i - 1]) + " and " + std::to_string(alone) +
                   " bytes) do not fit the player's read-ahead ring together (" +
                   std::to_string(pair_limit) + " bytes at a block size of " +
                   std::to_string(block_size) + ")";
        }
    }
    return {};
}

}  // namespace qivo::codec
