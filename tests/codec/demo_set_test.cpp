/*
 * Runs the qvo program's demo command twice into separate directories and checks that each movie
 * is byte-identical between the runs. Each movie is parsed with parse_movie_header and
 * movie_stats, and its size, sound settings, data rate, length and largest record are compared
 * with expected ranges. The demo list and vcr.pcx are checked in the same run. A second test
 * builds DOUBLE.QVO in memory with make_demo_movie, counts its block codes and tracks the palettes
 * of its key frames.
 */
#include "codec/demo_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/movie_stats.h"
#include "movie/frame_record.h"
#include "movie/movie_header.h"
#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo::codec {
namespace {

std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The whole set through `qvo demo`, twice: the files the player starts with, the same bytes each
// time, each movie at its speed class's data rate and long enough to be worth watching.
TEST(DemoSet, QvoDemoWritesTheSameSetEveryTime) {
    const test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    const std::string qvo = (test::binary_dir() / "qvo").string();
    // Output is discarded; only an exit status of 0 is required, and ASSERT stops the test before
    // any file is read.
    ASSERT_EQ(std::system((qvo + " demo " + (dir / "a").string() + " >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((qvo + " demo " + (dir / "b").string() + " >/dev/null").c_str()), 0);

    struct Expected {
        const char* name;
        uint16_t width, height;
        uint32_t min_rate, max_rate;  // bytes a second
        double min_seconds, max_seconds;
        uint16_t adpcm;
    };
    const Expected movies[] = {
        {"SLOW.QVO", 160, 96, 30000, 90000, 20, 40, 0},
        {"SINGLE.QVO", 256, 160, 120000, 180000, 20, 40, 0},
        {"DOUBLE.QVO", 320, 200, 250000, 350000, 20, 40, 1},
        {"SINGLE.TST", 256, 160, 120000, 180000, 2.5, 3.5, 0},
        {"DOUBLE.TST", 320, 200, 250000, 350000, 2.5, 3.5, 1},
    };
    for (const Expected& e : movies) {
        SCOPED_TRACE(e.name);
        const auto bytes = read_all(dir / "a" / e.name);
        // A missing file reads as empty and fails here, before its first bytes are parsed as a
        // header.
        ASSERT_GE(bytes.size(), 256u);
        EXPECT_EQ(bytes, read_all(dir / "b" / e.name));
        const MovieHeader header = parse_movie_header(bytes.data());
        // The header must draw no refusal text.
        EXPECT_EQ(header_refusal(header), "");
        EXPECT_EQ(header.width, e.width);
        EXPECT_EQ(header.height, e.height);
        EXPECT_EQ(header.sound_mode, 1);
        EXPECT_EQ(header.adpcm, e.adpcm);
        EXPECT_GE(header.data_rate, e.min_rate);
        EXPECT_LE(header.data_rate, e.max_rate);
        // frame_rate is counted in hundredths of a frame a second; for example, 450 frames at 1500
        // give 450 * 100 / 1500 = 30 seconds.
        const double seconds = header_frame_count(header) * 100.0 / header.frame_rate;
        EXPECT_GE(seconds, e.min_seconds);
        EXPECT_LE(seconds, e.max_seconds);
        const MovieStats stats = movie_stats(bytes);
        EXPECT_EQ(stats.problem, "");
        EXPECT_EQ(stats.frames, header_frame_count(header));
        // Whatever the movie writes must be readable back by the player's ring.
        EXPECT_LE(stats.largest_record, uint64_t{ring_geometry(header).block_count - 2u} *
                                            ring_geometry(header).block_size);
    }
    std::ifstream list(dir / "a" / "DEMO.LST");
    const std::string text{std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()};
    // rfind from position 0 only matches at the start, so the list must begin with "# ".
    EXPECT_EQ(text.rfind("# ", 0), 0u);
    // The three movie names must appear consecutively in this order, each line ended by CR LF.
    EXPECT_NE(text.find("\r\nSLOW.QVO\r\nSINGLE.QVO\r\nDOUBLE.QVO\r\n"), std::string::npos);
    EXPECT_EQ(read_all(dir / "a" / "vcr.pcx"), read_all(dir / "b" / "vcr.pcx"));
    EXPECT_FALSE(read_all(dir / "a" / "vcr.pcx").empty());
}

// DOUBLE.QVO shows every kind of block code, and night falls at a key frame with a new palette.
TEST(DemoSet, DoubleUsesEveryCodeAndChangesPaletteAtAKeyFrame) {
    const DemoMovieSpec* spec = nullptr;
    // The loop does not stop at a match, so the last spec named DOUBLE.QVO is the one used.
    for (const DemoMovieSpec& s : demo_movies()) {
        if (std::string(s.name) == "DOUBLE.QVO") {
            spec = &s;
        }
    }
    ASSERT_NE(spec, nullptr);
    const MovieWriter movie = make_demo_movie(*spec);
    const MovieStats stats = movie_stats(movie.bytes());
    const BlockCodeCounts& c = stats.codes;
    // Each count is paired with its code's name so that a failure says which code never appeared.
    for (const auto& [name, count] : {std::pair{"MODE_COPY", c.copy},
                                      {"MODE_COPY_DOTS", c.dots},
                                      {"MODE_COPY_RUNS", c.runs},
                                      {"OP_FILL", c.fill},
                                      {"OP_SHADE", c.shade},
                                      {"OP_QUARTERS", c.quarters},
                                      {"OP_SQUARES", c.squares},
                                      {"OP_RAW", c.raw}}) {
        EXPECT_GT(count, 0u) << name;
    }
    EXPECT_EQ(c.undefined, 0u);

    std::vector<std::vector<uint8_t>> palettes;
    for (uint32_t i = 0; i < movie.frame_total(); ++i) {
        const MovieFrame& frame = movie.frame(i);
        if ((frame.flags & FRAME_KEY) != 0) {
            // A key frame's palette is recorded only when it differs from the last one recorded.
            // Runs of the same palette therefore collapse, and two entries mean the palette
            // changed once.
            if (palettes.empty() || palettes.back() != frame.palette) {
                palettes.push_back(frame.palette);
            }
            // The panel's colours stay in every palette.
            for (int k = 0; k < PANEL_COLOUR_COUNT * 3; ++k) {
                // Entry k / 3 of the panel colours, component k % 3, must match the first
                // PANEL_COLOUR_COUNT palette entries byte for byte.
                EXPECT_EQ(frame.palette[k], PANEL_COLOURS[k / 3][k % 3]);
            }
        }
    }
    EXPECT_EQ(palettes.size(), 2u);
}

}  // namespace
}  // namespace qivo::codec
