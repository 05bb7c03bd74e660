#include "codec/movie_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/adpcm_encoder.h"
#include "codec/audio_input.h"
#include "movie/frame_record.h"
#include "movie/movie_header.h"

namespace qivo::codec {

namespace {

constexpr size_t BUFFER_BYTES = 64000;

}  // namespace

MovieEncoder::MovieEncoder(uint16_t width, uint16_t height, const EncodeSettings& settings)
    : layout_(make_picture_layout(width, height)),
      settings_(settings),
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
}

void MovieEncoder::set_sound(std::vector<uint8_t> samples) {
    if (settings_.frame_rate < min_frame_rate_with_sound()) {
        throw EncodeError("with sound the frame rate must be at least " +
                          std::to_string(min_frame_rate_with_sound() / 100.0).substr(0, 4) +
                          " frames per second: the player takes at most " +
                          std::to_string(MAX_FRAME_SAMPLES) + " samples a frame");
    }
    has_sound_ = true;
    samples_ = std::move(samples);
}

uint64_t MovieEncoder::sound_cut() const {
    const uint64_t used = frame_sample_start(records_.size(), settings_.frame_rate);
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

bool MovieEncoder::can_halve(std::span<const uint8_t> pixels, Closeness closeness) const {
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
        const bool same = closeness == nullptr ? pixels[i] == pixels[i + 1]
                                               : closeness[pixels[i + 1] * 256 + pixels[i]] != 0;
        if (!same) {
            return false;
        }
    }
    return true;
}

void MovieEncoder::add_key(const IndexedFrame& frame, std::vector<uint8_t> sound) {
    palette_ = *frame.palette;
    std::vector<uint8_t> palette(palette_.begin(), palette_.end());
    const size_t width = layout_.width;
    if (settings_.half_width_keys && can_halve(frame.pixels, frame.closeness)) {
        std::vector<uint8_t> half(frame.pixels.size() / 2);
        for (size_t i = 0; i < half.size(); ++i) {
            half[i] = frame.pixels[i * 2];
        }
        for (size_t y = 0; y < layout_.height; ++y) {
            uint8_t* line = reference_.data() + layout_.offset + y * 320;
            for (size_t x = 0; x < width; ++x) {
                line[x] = half[y * (width / 2) + x / 2];
            }
        }
        MovieFrame record;
        record.flags = FRAME_KEY | FRAME_HALF_WIDTH;
        record.sound = std::move(sound);
        record.palette = std::move(palette);
        record.picture = std::move(half);
        records_.push_back(std::move(record));
        ++half_width_keys_;
    } else {
        for (size_t y = 0; y < layout_.height; ++y) {
            std::memcpy(reference_.data() + layout_.offset + y * 320,
                        frame.pixels.data() + y * width, width);
        }
        MovieFrame record;
        record.flags = FRAME_KEY;
        record.sound = std::move(sound);
        record.palette = std::move(palette);
        record.picture.assign(frame.pixels.begin(), frame.pixels.end());
        records_.push_back(std::move(record));
    }
    last_key_ = static_cast<uint32_t>(records_.size() - 1);
}

void MovieEncoder::add_frame(const IndexedFrame& frame) {
    const size_t pixels = size_t{layout_.width} * layout_.height;
    if (frame.pixels.size() != pixels || frame.palette == nullptr) {
        throw EncodeError("frame " + std::to_string(records_.size()) + " is not " +
                          std::to_string(layout_.width) + "x" + std::to_string(layout_.height) +
                          " pixels with a palette");
    }
    const uint32_t number = static_cast<uint32_t>(records_.size());
    std::vector<uint8_t> sound = sound_block(number);
    const bool key = number == 0 || frame.force_key || *frame.palette != palette_ ||
                     (key_interval_frames_ != 0 && number - last_key_ >= key_interval_frames_);
    if (key) {
        add_key(frame, std::move(sound));
        return;
    }
    for (size_t y = 0; y < layout_.height; ++y) {
        std::memcpy(target_.data() + layout_.offset + y * 320,
                    frame.pixels.data() + y * layout_.width, layout_.width);
    }
    codes_.clear();
    blocks_.encode(reference_.data(), target_.data(), codes_, decoded_.data(), frame.hints);
    const double key_bytes = PALETTE_BYTES + static_cast<double>(pixels);
    if (static_cast<double>(codes_.size()) > settings_.scene_change_share * key_bytes) {
        add_key(frame, std::move(sound));
        return;
    }
    counts_ += blocks_.last_counts();
    // What the player will show is now the reference of the next picture.
    for (size_t y = 0; y < layout_.height; ++y) {
        const size_t at = layout_.offset + y * 320;
        std::memcpy(reference_.data() + at, decoded_.data() + at, layout_.width);
    }
    MovieFrame record;
    record.flags = 0;
    record.sound = std::move(sound);
    record.picture = codes_;
    records_.push_back(std::move(record));
}

MovieWriter MovieEncoder::finish(EncodeSummary* summary) {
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
    std::vector<uint32_t> lengths;
    uint64_t total = 0;
    for (uint32_t i = 0; i < writer.frame_total(); ++i) {
        lengths.push_back(writer.record_length(i));
        total += lengths.back();
    }
    const uint64_t average = (total + lengths.size() - 1) / lengths.size();
    if (average > 65535) {
        throw EncodeError("the frames average " + std::to_string(average) +
                          " bytes, more than the player's read-ahead ring can take (its blocks "
                          "hold at most 65535 bytes): make the picture smaller, or let more of "
                          "it stay still");
    }
    const auto block_size = static_cast<uint16_t>(std::max<uint64_t>(average, 1));
    writer.set_block_size(block_size);
    const MovieHeader header = writer.header();
    if (block_size_quotient(header) != block_size) {
        throw EncodeError("no data rate gives a read-ahead block of " + std::to_string(block_size) +
                          " bytes at this frame rate");
    }
    const std::string problem = ring_fit_problem(lengths, block_size);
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
        summary->block_size = block_size;
        summary->block_count = static_cast<uint16_t>(RING_BYTES / block_size);
        summary->codes = counts_;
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
                   std::to_string(block_size) +
                   "): the movie could not be played back; keep more of the picture still "
                   "around key frames, use --half-width-keys, or make the picture smaller";
        }
    }
    return {};
}

}  // namespace qivo::codec
