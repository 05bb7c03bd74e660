// What a movie is made of: how many block codes of each mode and sub-operation its pictures use,
// its key frames, the bytes of its pictures and of its sound, and the rates it asks of a drive;
// with its sources, how near it comes to them (`qvo info --stats`, `--sources`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "codec/block_encoder.h"
#include "codec/source_comparison.h"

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
    uint64_t file_bytes = 0;
    uint32_t data_rate = 0;     // as the header says
    uint16_t frame_rate = 0;    // frames a second times 100
    double mean_rate = 0;       // bytes a second over the records walked
    uint64_t worst_second = 0;  // bytes of the movie's largest second
    // Against the pictures the movie was made from, when they are given.
    std::optional<SourceComparison> sources;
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

// The statistics as lines of text, or as one JSON object. The text holds the line that qvo
// encode printed at the end of the movie, figure for figure.
std::string format_movie_stats(const MovieStats& stats, bool json);

}  // namespace qivo::codec
