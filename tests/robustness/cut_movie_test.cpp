// A movie cut at every byte offset, as a download that stopped, plays what is whole of it: the
// same pictures and sound as the movie cut cleanly after its last whole record, or a clear error
// when not even its first record is whole. Nothing hangs, nothing is left open or running.
#include <gtest/gtest.h>

#include <algorithm>

#include "robustness/bounded_run.h"
#include "robustness/every_kind_movie.h"
#include "robustness/run_checks.h"

namespace qivo {
namespace {

using test::EveryKindOptions;
using test::Played;

std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t length) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(length)};
}

bool is_prefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(CutMovie, EveryCutPlaysTheWholeRecordsBeforeIt) {
    const MovieWriter movie = test::make_every_kind_movie();
    const std::vector<uint8_t> bytes = movie.bytes();
    std::vector<size_t> ends;  // where each record ends
    for (uint32_t k = 0; k < movie.frame_total(); ++k) {
        ends.push_back(movie.record_offset(k) + movie.record_length(k));
    }
    ASSERT_EQ(ends.back(), bytes.size());

    // What the movie cut cleanly after each record plays.
    std::vector<Played> clean(ends.size() + 1);
    for (size_t whole = 1; whole <= ends.size(); ++whole) {
        clean[whole] = test::play_movie_bytes(prefix(bytes, ends[whole - 1]));
        ASSERT_EQ(clean[whole].run.status, EXIT_OK) << whole << " records";
    }
    // The whole movie shows every frame (each changes the picture, the key frames also the
    // palette in a retrace of their own) and heard the sound of all but the last.
    const Played& full = clean.back();
    ASSERT_GE(full.pictures.size(), size_t{test::EVERY_KIND_FRAMES});
    for (size_t whole = 1; whole < ends.size(); ++whole) {
        EXPECT_TRUE(std::equal(clean[whole].pictures.begin(), clean[whole].pictures.end(),
                               full.pictures.begin()))
            << whole;
    }

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Played played = test::play_movie_bytes(prefix(bytes, cut));
        ASSERT_FALSE(played.run.overran);
        const auto whole =
            static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        if (whole == 0) {
            EXPECT_EQ(played.run.status, EXIT_ERROR);
            EXPECT_EQ(played.run.final_line, "read error video");
            // Nothing but the black screen of the graphics mode was shown.
            ASSERT_LE(played.pictures.size(), 1u);
            for (const std::vector<uint8_t>& picture : played.pictures) {
                EXPECT_EQ(std::count(picture.begin(), picture.end(), 0),
                          static_cast<long>(picture.size()));
            }
            continue;
        }
        ASSERT_EQ(played.run.status, EXIT_OK) << played.err;
        EXPECT_EQ(played.pictures, clean[whole].pictures);
        EXPECT_TRUE(is_prefix(played.heard, full.heard));
        // Every frame before the last was heard whole; the last one's sound stops when its
        // picture is up, which is a matter of a few samples either way.
        EXPECT_GE(played.heard.size(), clean[whole - 1].heard.size());
    }
}

// With the seek index after the records, every cut past the header loses it.
TEST(CutMovie, CutThatLosesTheIndexIsRefusedWhenOpened) {
    const MovieWriter movie =
        test::make_every_kind_movie(EveryKindOptions{.adpcm = false, .index_in_header = false});
    const std::vector<uint8_t> bytes = movie.bytes();
    const uint32_t index_offset = movie.header().index_offset;
    // Cuts inside the records, in the index and just before its end.
    for (const size_t cut : {size_t{0}, size_t{255}, size_t{256}, size_t{1000},
                             size_t{index_offset}, size_t{index_offset + 1}, bytes.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Played played = test::play_movie_bytes(prefix(bytes, cut));
        ASSERT_FALSE(played.run.overran);
        EXPECT_EQ(played.run.status, EXIT_ERROR);
        EXPECT_EQ(played.run.final_line, cut < 256 ? "read error video" : "read error index");
    }
}

}  // namespace
}  // namespace qivo
