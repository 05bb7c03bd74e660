// A small movie that holds one of everything a reader meets: sound (plain or ADPCM, one frame
// without any), key frames of full and of half width, and block frames that use every mode and
// sub-operation, an undefined one included. Every frame changes the picture, so a frame that is
// lost or drawn from the wrong bytes shows.
//
// Header-only, so that the fuzz seed generator makes its movies from the same description.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/adpcm_encoder.h"
#include "codec/movie_writer.h"
#include "movie/frame_record.h"
#include "video/block_decoder.h"

namespace qivo::test {

struct EveryKindOptions {
    bool adpcm = true;
    bool index_in_header = true;  // a file cut anywhere past its header keeps its index
    uint16_t frame_rate = 3000;
    uint16_t samples_per_frame = 735;  // one frame's time at 30 frames a second
    uint16_t width = 32;
    uint16_t height = 8;
};

inline constexpr uint32_t EVERY_KIND_FRAMES = 6;
inline constexpr uint32_t EVERY_KIND_SILENT_FRAME = 4;

namespace every_kind {

inline std::vector<uint8_t> palette(uint8_t shift) {
    std::vector<uint8_t> colours(768);
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = static_cast<uint8_t>(((i / 3) + shift * (i % 3)) & 63);
    }
    return colours;
}

inline std::vector<uint8_t> pixels(size_t count, uint8_t seed) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return out;
}

// Codes for one block frame, the block codes given repeated over the picture's blocks.
inline std::vector<uint8_t> blocks(uint32_t block_total,
                                   const std::vector<std::vector<uint8_t>>& codes) {
    std::vector<uint8_t> out;
    for (uint32_t b = 0; b < block_total; ++b) {
        const std::vector<uint8_t>& code = codes[b % codes.size()];
        out.insert(out.end(), code.begin(), code.end());
    }
    return out;
}

inline std::vector<uint8_t> with(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace every_kind

inline MovieWriter make_every_kind_movie(const EveryKindOptions& options = {}) {
    using namespace every_kind;
    MovieWriter movie(options.width, options.height);
    movie.set_frame_rate(options.frame_rate);
    movie.set_sound_mode(1);
    movie.set_adpcm(options.adpcm ? 1 : 0);
    auto sound = [&](uint32_t frame) -> std::vector<uint8_t> {
        if (frame == EVERY_KIND_SILENT_FRAME) {
            return {};  // a record whose sound block is empty
        }
        std::vector<uint8_t> samples(options.samples_per_frame);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<uint8_t>(128 + ((i / 4 + frame * 5) % 48) - 24);
        }
        return options.adpcm ? encode_adpcm_block(samples) : samples;
    };
    const uint32_t pixel_count = uint32_t{options.width} * options.height;
    const uint32_t block_total = pixel_count / 64;

    movie.add_key_frame(palette(1), pixels(pixel_count, 3), sound(0));
    movie.add_block_frame(blocks(block_total,
                                 {
                                     {0x00, 0x00},                         // copy in place
                                     {0x40, 0x00, 0x05, 0x07, 0xFF},       // one dot
                                     {0x80, 0x00, 0x02, 0x01, 0x0A, 0x0B,  // runs
                                      0x3B},
                                     {OP_FILL, 0x1F},  // fill
                                 }),
                          sound(1));
    movie.add_block_frame(blocks(block_total,
                                 {
                                     {OP_SHADE, 0x00, 0x00, 0xFF, 0xF0},  // darker
                                     {OP_QUARTERS, 0x01, 0x02, 0x03, 0x04},
                                     with({OP_SQUARES}, pixels(16, 40)),
                                     with({OP_RAW}, pixels(64, 90)),
                                 }),
                          sound(2));
    movie.add_half_width_key_frame(palette(2), pixels(pixel_count / 2, 11), sound(3));
    movie.add_block_frame(blocks(block_total,
                                 {
                                     {0xC2},        // undefined: the block stays
                                     {0x3F, 0xFF},  // from one pixel to the left
                                     {0x3E, 0xC0},  // from one line up
                                     with({0x80, 0x00, 0x00, 0x3F}, pixels(64, 200)),
                                 }),
                          sound(4));
    movie.add_block_frame(blocks(block_total,
                                 {
                                     {0x40, 0x00, 0x3F, 0x09, 0x00},      // a dot on pixel 63
                                     {0x80, 0x00, 0x40},                  // runs: a whole copy
                                     {0x00, 0x08},                        // from 8 to the right
                                     {OP_SHADE, 0x00, 0x00, 0x01, 0x2C},  // +300
                                 }),
                          sound(5));
    if (options.index_in_header) {
        movie.index_in_header();
    }
    return movie;
}

}  // namespace qivo::test
