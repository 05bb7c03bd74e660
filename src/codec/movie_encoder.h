// The movie encoder: takes pictures of palette indices one after another, with the sound track,
// and makes the movie's frame records: a key frame (a palette and a raw picture, full or half
// width) at the start of each run of pictures that share a palette, and block-coded pictures
// between them.
//
// A movie is made for a drive of a data rate (the header carries it): every record is read in
// time by a drive at that rate into the player's read-ahead ring (read_ahead.h). Within that the
// encoder makes the best pictures it can: each run of pictures is planned as a whole (the next
// key frame is saved up for, every frame gets its share), and every block code is chosen for
// the least distortion + lambda * bytes, lambda following the bytes each frame may spend. With no
// data rate the pictures are kept exactly as given and the header carries the rate of the
// movie's worst stretch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/block_encoder.h"
#include "codec/movie_writer.h"
#include "codec/palette.h"
#include "codec/picture_quality.h"
#include "codec/read_ahead.h"
#include "movie/picture_layout.h"

namespace qivo::codec {

// A movie that cannot be made as asked (bad settings, a rate that no movie of this size meets).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class KeyWidth {
    AUTOMATIC,  // half width where it costs less for the same error (exact movies: where exact)
    HALF,       // half width always (exact movies: where every pixel pair is alike)
};

struct EncodeSettings {
    uint16_t frame_rate = 1500;  // frames per second times 100
    // The drive the movie is made for, in bytes a second. 0 makes an exact movie: every
    // picture as given, at whatever rate that takes.
    uint32_t data_rate = DOUBLE_SPEED_RATE;
    // At most this many seconds from one key frame to the next; 0: key frames only where the
    // pictures ask for them.
    double key_interval = 2.0;
    KeyWidth key_width = KeyWidth::AUTOMATIC;
    // Automatic key widths: code the frames around each key frame with both widths and keep the
    // better, rather than judge the key picture alone. Two to three times the time.
    bool try_key_widths = false;
    bool adpcm = false;
    // The least distortion (in DISTORTION_UNITs) a byte must save to be spent: how much error
    // is allowed where the rate would allow more.
    double least_lambda = 0;
    // Exact movies: a block-coded picture larger than this share of a key frame is written as a
    // key frame: the scene has changed, and the key frame is both smaller and a place to seek to.
    double scene_change_share = 0.75;
    BlockEncoderSettings block;
};

// One picture to encode: width * height palette indices and the palette they are shown with.
struct IndexedFrame {
    std::span<const uint8_t> pixels;
    const Palette* palette = nullptr;
    // Offsets worth trying for every block (a scene that knows how it moves).
    std::span<const int32_t> hints;
    // A key frame here: a new run of pictures begins (a new scene, the key interval).
    bool force_key = false;
    // The picture the indices were made from, red, green and blue (width * height * 3 bytes),
    // to measure the movie against; empty when there is none.
    std::span<const uint8_t> source;
};

// What a movie came to: the counts and sizes that `qvo info --stats` also reports.
struct EncodeSummary {
    uint32_t frames = 0;
    uint32_t key_frames = 0;
    uint32_t half_width_keys = 0;
    uint64_t picture_bytes = 0;  // palettes and pictures
    uint64_t sound_bytes = 0;
    uint64_t file_bytes = 0;
    uint32_t data_rate = 0;       // as the header says
    uint32_t lowest_rate = 0;     // the lowest rate at which a drive reads every frame in time
    double mean_rate = 0;         // bytes a second over the whole movie
    uint64_t worst_second = 0;    // bytes of the movie's largest second
    uint32_t inexact_frames = 0;  // exact movies: frames that had to give way to fit the ring
    uint16_t block_size = 0;
    uint16_t block_count = 0;
    PictureQuality quality;  // against the sources given with the frames
    BlockCodeCounts codes;
};

class MovieEncoder {
public:
    // Throws EncodeError for settings no movie can meet (a rate too low for the least frame).
    // A rate higher than the player's ring can take at this frame rate is lowered to the
    // highest it can, with a note.
    MovieEncoder(uint16_t width, uint16_t height, const EncodeSettings& settings);
    ~MovieEncoder();

    // The whole sound track in the player's format (22050 unsigned 8-bit samples a second),
    // given before the first frame. Frame i carries its share of it; a track shorter than the
    // pictures is padded with silence, a longer one is cut at the last frame. Without a call the
    // movie has no sound. Throws EncodeError when the rate cannot carry the sound and the
    // smallest pictures.
    void set_sound(std::vector<uint8_t> samples);

    void add_frame(const IndexedFrame& frame);

    // Codes what is still waiting, chooses the header's rate and gives the finished movie.
    MovieWriter finish(EncodeSummary* summary = nullptr);

    uint32_t frames() const { return frames_added_; }
    const PictureLayout& layout() const { return layout_; }
    // The fewest frames from one key frame to the next that the rate can pay for; a request for
    // a key frame sooner is put off, and a new palette sooner is an error.
    uint32_t min_key_distance() const;
    // Samples of sound past the last frame, dropped by finish().
    uint64_t sound_cut() const;
    // What the user should know of how the movie was made (a rate the ring cannot take).
    const std::vector<std::string>& notes() const { return notes_; }

private:
    struct Segment;
    struct Plan;
    bool exact() const { return settings_.data_rate == 0; }
    std::vector<uint8_t> sound_block(uint32_t frame) const;
    uint32_t record_overhead(uint32_t frame, bool key) const;
    uint32_t key_length(uint32_t frame, bool half) const;
    uint32_t least_length(uint32_t frame) const;
    void fit_drive();
    uint32_t best_ring_rate(uint32_t asked) const;
    bool choose_half_width(const Segment& segment, double lambda) const;
    size_t look_ahead_frames() const;
    struct Snapshot;
    Snapshot snapshot(size_t records_before) const;
    void restore(Snapshot& saved);
    double key_on_trial(Segment& next, bool half);
    void flush(Segment* next);
    uint64_t write_key(Segment& segment, bool half);
    uint64_t write_block_frames(Segment& segment, size_t end, size_t planned, double need_at_end,
                                uint32_t next_length);
    void write_block_frame(Segment& segment, size_t k, double target, double most);
    void measure(const Segment& segment, size_t k);

    PictureLayout layout_;
    EncodeSettings settings_;
    uint32_t asked_rate_;
    BlockEncoder blocks_;
    RingShape ring_;
    bool has_sound_ = false;
    std::vector<uint8_t> samples_;
    std::vector<MovieFrame> records_;
    uint32_t frames_added_ = 0;
    uint32_t key_interval_frames_ = 0;
    uint32_t min_key_distance_ = 0;  // known once the first frame comes (the sound is set then)
    std::unique_ptr<Segment> pending_;
    bool pending_half_ = false;  // the width planned for the pending segment's key frame
    // The segment after the pending one, gathering the frames that the trial of its key frame's
    // width codes before the pending segment is written.
    std::unique_ptr<Segment> waiting_;
    bool on_trial_ = false;  // pictures coded to be weighed and then taken back
    std::unique_ptr<ReadAhead> drive_;
    double lambda_ = 0;
    // How the picture bytes follow lambda: bytes ~ lambda ^ -exponent, learnt as frames are
    // coded twice.
    double lambda_exponent_ = 0.3;
    // The picture the player will have presented last, and the one being made.
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> target_;
    std::vector<uint8_t> decoded_;
    std::vector<uint8_t> codes_;
    uint32_t half_width_keys_ = 0;
    uint32_t inexact_frames_ = 0;
    // How far the last block-coded picture came from its frame, in DISTORTION_UNITs: a key frame
    // of half width must not look worse.
    uint64_t shown_distortion_ = 0;
    PictureQuality quality_;
    std::vector<std::string> notes_;
};

// Whether the player can read these records back with this block size. While playing it holds
// the frame on the screen until the next one is queued, so each record must fit the ring beside
// the one before it, wherever in a block that one starts. Empty when all fit; otherwise names the
// first frame that does not.
std::string ring_fit_problem(std::span<const uint32_t> record_lengths, uint32_t block_size);

}  // namespace qivo::codec
