// Damaged movies played whole through the player, with the user seeking about in them: bytes
// flipped at random (a fixed seed, so a failure can be replayed), and each header field and each
// field of a record set to extreme values. Every run ends with the banner or a clear error,
// leaves no file open and the sound kit as it found it; values that do not matter to playing
// change nothing that is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "movie/movie_header.h"
#include "robustness/every_kind_movie.h"
#include "robustness/run_checks.h"

namespace qivo {
namespace {

using test::EveryKindOptions;
using test::Played;

// Stop, forward, rewind, step back, steps, skip and play again, by clicks on the panel.
const std::vector<uint8_t> SEEKING = {
    test::ACT_SPACE,
    test::ACT_ENTER,
    test::ACT_CLICK + 6,
    0x20 | test::ACT_CLICK,
    0x20 | (test::ACT_CLICK + 1),
    test::ACT_CLICK + 4,
    test::ACT_CLICK + 4,
    test::ACT_CLICK + 5,
    test::ACT_CLICK + 3,
};

// A little-endian field of `width` bytes.
void put(std::vector<uint8_t>& bytes, size_t at, int width, uint32_t value) {
    for (int i = 0; i < width; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(DamagedMovie, RandomByteFlipsEndEveryRunCleanly) {
    for (const EveryKindOptions& options :
         {EveryKindOptions{}, EveryKindOptions{.adpcm = false, .index_in_header = false}}) {
        const std::vector<uint8_t> intact = test::make_every_kind_movie(options).bytes();
        std::mt19937 random(options.adpcm ? 11 : 12);
        for (int trial = 0; trial < 500; ++trial) {
            std::vector<uint8_t> bytes = intact;
            const int flips = 1 + static_cast<int>(random() % 4);
            std::string where;
            for (int f = 0; f < flips; ++f) {
                // Half of the flips fall in the header and the first records, where the fields
                // that steer reading lie.
                const size_t span = random() % 2 == 0 ? 400 : bytes.size();
                const size_t at = random() % span;
                bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
                where += " " + std::to_string(at);
            }
            SCOPED_TRACE("trial " + std::to_string(trial) + ", flipped at" + where);
            const Played played =
                test::play_movie_bytes(bytes, trial % 2 == 0 ? SEEKING : std::vector<uint8_t>{});
            ASSERT_FALSE(played.run.overran);
            if (::testing::Test::HasFailure()) {
                return;  // one replayable case is enough
            }
        }
    }
}

struct Field {
    const char* name;
    uint32_t offset;
    int width;
};

const Field HEADER_FIELDS[] = {
    {"width", HEADER_WIDTH, 2},
    {"height", HEADER_HEIGHT, 2},
    {"frame_rate", HEADER_FRAME_RATE, 2},
    {"spare word", HEADER_SPARE_WORD, 2},
    {"sound_mode", HEADER_SOUND_MODE, 2},
    {"first_frame", HEADER_FIRST_FRAME, 4},
    {"last_frame", HEADER_LAST_FRAME, 4},
    {"data_rate", HEADER_DATA_RATE, 4},
    {"adpcm", HEADER_ADPCM, 2},
    {"index_offset", HEADER_INDEX_OFFSET, 4},
    {"index_size", HEADER_INDEX_SIZE, 4},
    // The seek index in the header: entry 1's frame number and record offset.
    {"entry 1 frame", 0x94 + 8, 4},
    {"entry 1 offset", 0x94 + 12, 4},
};

TEST(DamagedMovie, EveryHeaderFieldAtExtremeValuesEndsCleanly) {
    const MovieWriter movie = test::make_every_kind_movie();
    const std::vector<uint8_t> intact = movie.bytes();
    const auto size = static_cast<uint32_t>(intact.size());
    const std::vector<uint32_t> narrow = {0, 1, 7, 8, 9, 200, 320, 328, 0x7FFF, 0x8000, 0xFFFF};
    const std::vector<uint32_t> wide = {0,    1,          255,        256,        size - 1,
                                        size, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFF};
    for (const Field& field : HEADER_FIELDS) {
        for (const uint32_t value : field.width == 4 ? wide : narrow) {
            SCOPED_TRACE(std::string(field.name) + " = " + std::to_string(value));
            std::vector<uint8_t> bytes = intact;
            put(bytes, field.offset, field.width, value);
            const Played played = test::play_movie_bytes(bytes, SEEKING);
            ASSERT_FALSE(played.run.overran);
        }
    }
}

TEST(DamagedMovie, HeaderValuesGiveTheirOwnOutcome) {
    const MovieWriter movie = test::make_every_kind_movie();
    const std::vector<uint8_t> intact = movie.bytes();
    const Played reference = test::play_movie_bytes(intact);
    ASSERT_EQ(reference.run.status, EXIT_OK);

    struct Case {
        const char* what;
        uint32_t offset;
        int width;
        uint32_t value;
        const char* final_line;  // null: plays exactly as the intact movie
    };
    const Case cases[] = {
        {"width 0", HEADER_WIDTH, 2, 0, "read error video"},
        {"width not whole blocks", HEADER_WIDTH, 2, 36, "read error video"},
        {"width above the screen", HEADER_WIDTH, 2, 328, "read error video"},
        {"height above the screen", HEADER_HEIGHT, 2, 208, "read error video"},
        {"frame rate 0", HEADER_FRAME_RATE, 2, 0, "read error video"},
        {"data rate 0", HEADER_DATA_RATE, 4, 0, "read error video"},
        {"block size above 64 KB", HEADER_DATA_RATE, 4, 0x00FFFFFF, "read error video"},
        {"no frames", HEADER_FIRST_FRAME, 4, 6, "read error video"},
        {"no index", HEADER_INDEX_OFFSET, 4, 0, "could not find index"},
        {"index of no entry", HEADER_INDEX_SIZE, 4, 7, "could not find index"},
        {"index past the end", HEADER_INDEX_OFFSET, 4, 0xFFFFFFF0, "read error index"},
        {"index running past the end", HEADER_INDEX_SIZE, 4, 0x10000, nullptr},
        {"more frames than the file", HEADER_LAST_FRAME, 4, 0xFFFFFFF0, nullptr},
        {"spare word", HEADER_SPARE_WORD, 2, 0xFFFF, nullptr},
        {"sound mode 2", HEADER_SOUND_MODE, 2, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = intact;
        put(bytes, c.offset, c.width, c.value);
        const Played played = test::play_movie_bytes(bytes);
        if (c.final_line != nullptr) {
            EXPECT_EQ(played.run.status, EXIT_ERROR);
            EXPECT_EQ(played.run.final_line, c.final_line);
            EXPECT_NE(played.err.find(test::MOVIE_NAME), std::string::npos) << played.err;
        } else {
            EXPECT_EQ(played.run.status, EXIT_OK) << played.err;
            EXPECT_EQ(played.pictures, reference.pictures);
        }
    }
}

TEST(DamagedMovie, RecordFieldsAtExtremeValuesEndCleanly) {
    const MovieWriter movie = test::make_every_kind_movie();
    const std::vector<uint8_t> intact = movie.bytes();
    const uint32_t first = movie.record_offset(0);
    const uint32_t second = movie.record_offset(1);
    const uint32_t length = movie.record_length(1);
    // The actions do seek: a picture comes back after others were shown.
    const Played seeking = test::play_movie_bytes(intact, SEEKING);
    ASSERT_EQ(seeking.run.status, EXIT_OK);
    bool came_back = false;
    for (size_t i = 2; i < seeking.pictures.size(); ++i) {
        came_back |= std::find(seeking.pictures.begin(), seeking.pictures.begin() + long(i) - 1,
                               seeking.pictures[i]) != seeking.pictures.begin() + long(i) - 1;
    }
    ASSERT_TRUE(came_back);

    struct Case {
        const char* what;
        uint32_t at;
        int width;
        std::vector<uint32_t> values;
        bool plays;  // the movie plays to its end; otherwise it may also be refused
    };
    const Case cases[] = {
        {"first record's length", first, 4, {0, 3, 4, 5, 6, 7, 775, 0x10000, 0xFFFFFFFF}, false},
        {"second record's length",
         second,
         4,
         {0, 4, 7, length - 1, length + 1, 0x20000, 0x7FFFFFFF, 0xFFFFFFFF},
         false},
        {"second record's sound length", second + 5, 2, {0, 1, 2, 3, 4001, 0xFFFF}, false},
        // Sound that cannot be played as written is cut to what the buffer and the bytes hold.
        {"ADPCM sample count", second + 7, 2, {0, 1, 2, 4000, 4001, 0xFFFF}, true},
        {"ADPCM step index", second + 10, 1, {88, 89, 0xFF}, true},
        {"flags", second + 4, 1, {0xFF, FRAME_KEY, FRAME_KEY | FRAME_HALF_WIDTH}, false},
    };
    for (const Case& c : cases) {
        for (const uint32_t value : c.values) {
            SCOPED_TRACE(std::string(c.what) + " = " + std::to_string(value));
            std::vector<uint8_t> bytes = intact;
            put(bytes, c.at, c.width, value);
            const Played played = test::play_movie_bytes(bytes, SEEKING);
            ASSERT_FALSE(played.run.overran);
            if (c.plays) {
                EXPECT_EQ(played.run.status, EXIT_OK) << played.err;
            } else if (played.run.status != EXIT_OK) {
                EXPECT_EQ(played.run.final_line, "read error video");
            }
        }
    }
}

}  // namespace
}  // namespace qivo
