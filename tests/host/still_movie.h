// A movie that shows one picture for half a minute, longer than any test looks at it: for the
// tests that watch the player's window while it plays.
#pragma once

#include <filesystem>
#include <vector>

#include "codec/movie_writer.h"
#include "platform/vga.h"

namespace qivo::test {

// `picture` is 320x200 palette indices; `palette` 768 DAC values.
inline void write_still_movie(const std::filesystem::path& path, std::vector<uint8_t> palette,
                              std::vector<uint8_t> picture) {
    MovieWriter movie(SCREEN_WIDTH, SCREEN_HEIGHT);
    movie.set_frame_rate(500);
    movie.add_key_frame(std::move(palette), std::move(picture));
    // Every block code from 0xC2 to 0xFE but the sub-operations keeps its block as it was.
    for (int i = 0; i < 149; ++i) {
        movie.add_block_frame(std::vector<uint8_t>(1000, 0xC2));
    }
    std::filesystem::create_directories(path.parent_path());
    movie.write(path);
}

}  // namespace qivo::test
