// Each input with which a fuzz target found a fault, replayed through the code that failed.
#include <gtest/gtest.h>

#include "codec/movie_stats.h"
#include "robustness/fuzz_findings.h"

namespace qivo {
namespace {

TEST(FuzzFindings, StatisticsOfAMovieEndingInAnEmptyPicture) {
    // The key frame's empty picture is whole; the coded one lacks its only block.
    const codec::MovieStats key =
        codec::movie_stats(test::movie_ending_in_empty_picture(FRAME_KEY));
    EXPECT_EQ(key.problem, "");
    EXPECT_EQ(key.frames, 2u);
    EXPECT_EQ(key.key_frames, 2u);
    EXPECT_EQ(key.key_picture_bytes, 64u);

    const codec::MovieStats coded = codec::movie_stats(test::movie_ending_in_empty_picture(0));
    EXPECT_EQ(coded.problem, "frame 1: the coded picture ends before its last block");
    EXPECT_EQ(coded.frames, 2u);
    EXPECT_EQ(coded.coded_picture_bytes, 0u);
}

}  // namespace
}  // namespace qivo
