// What a movie is made of: how many block codes of each mode and sub-operation its pictures use,
// its key frames, and the bytes of its pictures and of its sound (`qvo info --stats`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "codec/block_encoder.h"

namespace qivo::codec {

struct MovieStats {
    uint32_t frames = 0;  // records walked
    uint32_t key_frames = 0;
    uint32_t half_width_keys = 0;
    BlockCodeCounts codes;
    uint64_t key_picture_bytes = 0;    // raw pictures of key frames
    uint64_t coded_picture_bytes = 0;  // block-coded pictures
    uint64_t palette_bytes = 0;
    uint64_t sound_bytes = 0;
    uint64_t largest_record = 0;
    // Why the walk stopped before the header's last frame (a cut or damaged file), or empty.
    std::string problem;

    uint64_t picture_bytes() const {
        return key_picture_bytes + coded_picture_bytes + palette_bytes;
    }
};

// Walks the records of a movie file's bytes. Never reads outside `bytes`; a record that is cut
// or whose fields do not add up ends the walk with `problem` set.
MovieStats movie_stats(std::span<const uint8_t> bytes);

// Reads the file and walks it. Throws InputError (png_input.h) when it cannot be read or is too
// short to hold a header.
MovieStats read_movie_stats(const std::filesystem::path& path);

// The statistics as lines of text, or as one JSON object.
std::string format_movie_stats(const MovieStats& stats, bool json);

}  // namespace qivo::codec
