// The movie encoder: takes pictures of palette indices one after another, with the sound track,
// and makes the movie's frame records: key frames (a palette and a raw picture, full or half
// width) at the start, every key interval, at each palette change and where a picture has too
// little in common with the one before; block-coded pictures between them. It sets the header's
// rates so that the player reads one average frame per read-ahead block, and refuses a movie
// whose records the player's read-ahead ring could not hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/block_encoder.h"
#include "codec/movie_writer.h"
#include "codec/palette.h"
#include "movie/picture_layout.h"

namespace qivo::codec {

// A movie that cannot be made as asked (the player could not read it back, bad settings).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EncodeSettings {
    uint16_t frame_rate = 1500;  // frames per second times 100
    double key_interval = 2.0;   // seconds between key frames; 0: only where needed
    bool half_width_keys = false;
    bool adpcm = false;
    // A block-coded picture larger than this share of a key frame is written as a key frame:
    // the scene has changed, and the key frame is both smaller and a place to seek to.
    double scene_change_share = 0.75;
    BlockEncoderSettings block;
};

// One picture to encode: width * height palette indices and the palette they are shown with.
struct IndexedFrame {
    std::span<const uint8_t> pixels;
    const Palette* palette = nullptr;
    // Offsets worth trying for every block (a scene that knows how it moves).
    std::span<const int32_t> hints;
    bool force_key = false;
    // For pictures quantised from truecolour: which indices may stand for which (null: exact).
    Closeness closeness = nullptr;
};

// What a movie came to: the counts and sizes that `qvo info --stats` also reports.
struct EncodeSummary {
    uint32_t frames = 0;
    uint32_t key_frames = 0;
    uint32_t half_width_keys = 0;
    uint64_t picture_bytes = 0;  // palettes and pictures
    uint64_t sound_bytes = 0;
    uint64_t file_bytes = 0;
    uint32_t data_rate = 0;
    uint16_t block_size = 0;
    uint16_t block_count = 0;
    BlockCodeCounts codes;
};

class MovieEncoder {
public:
    MovieEncoder(uint16_t width, uint16_t height, const EncodeSettings& settings);

    // The whole sound track in the player's format (22050 unsigned 8-bit samples a second),
    // given before the first frame. Frame i carries its share of it; a track shorter than the
    // pictures is padded with silence, a longer one is cut at the last frame. Without a call the
    // movie has no sound.
    void set_sound(std::vector<uint8_t> samples);

    void add_frame(const IndexedFrame& frame);

    // Chooses data_rate, checks that every record can be read back and gives the finished
    // movie. Throws EncodeError when the player could not play it.
    MovieWriter finish(EncodeSummary* summary = nullptr);

    uint32_t frames() const { return static_cast<uint32_t>(records_.size()); }
    const PictureLayout& layout() const { return layout_; }
    // Samples of sound past the last frame, dropped by finish().
    uint64_t sound_cut() const;

private:
    std::vector<uint8_t> sound_block(uint32_t frame) const;
    bool can_halve(std::span<const uint8_t> pixels, Closeness closeness) const;
    void add_key(const IndexedFrame& frame, std::vector<uint8_t> sound);

    PictureLayout layout_;
    EncodeSettings settings_;
    BlockEncoder blocks_;
    bool has_sound_ = false;
    std::vector<uint8_t> samples_;
    std::vector<MovieFrame> records_;
    Palette palette_{};
    uint32_t last_key_ = 0;
    uint32_t key_interval_frames_ = 0;
    // The picture the player will have presented last, and the one being made.
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> target_;
    std::vector<uint8_t> decoded_;
    std::vector<uint8_t> codes_;
    BlockCodeCounts counts_;
    uint32_t half_width_keys_ = 0;
};

// Whether the player can read these records back with this block size. While playing it holds
// the frame on the screen until the next one is queued, so each record must fit the ring beside
// the one before it, wherever in a block that one starts. Empty when all fit; otherwise names the
// first frame that does not.
std::string ring_fit_problem(std::span<const uint32_t> record_lengths, uint32_t block_size);

}  // namespace qivo::codec
