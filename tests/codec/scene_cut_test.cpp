#include "codec/scene_cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_clips.h"

namespace qivo::codec {
namespace {

RgbPicture frame(test::Clip clip, uint32_t t) {
    return {160, 96, test::clip_frame(clip, 160, 96, t)};
}

// A fine black and white pattern scrolled by one line: every pixel may change, and it is no cut.
RgbPicture stripes(int shift) {
    RgbPicture p{160, 96, std::vector<uint8_t>(160 * 96 * 3)};
    for (size_t y = 0; y < 96; ++y) {
        for (size_t x = 0; x < 160; ++x) {
            const uint8_t v = ((x * 7 + (y + shift) * 13) % 5) < 2 ? 255 : 0;
            std::memset(&p.pixels[(y * 160 + x) * 3], v, 3);
        }
    }
    return p;
}

TEST(SceneCut, NewScenesAreCutsMotionIsNot) {
    // The clip of cuts starts a new scene every ten frames; zooming, noise and stillness never.
    for (uint32_t t = 1; t < 30; ++t) {
        EXPECT_EQ(is_scene_cut(frame(test::Clip::CUTS, t - 1), frame(test::Clip::CUTS, t)),
                  t % 10 == 0)
            << t;
        EXPECT_FALSE(is_scene_cut(frame(test::Clip::ZOOM, t - 1), frame(test::Clip::ZOOM, t)));
        EXPECT_FALSE(is_scene_cut(frame(test::Clip::NOISE, t - 1), frame(test::Clip::NOISE, t)));
    }
    EXPECT_FALSE(is_scene_cut(stripes(0), stripes(1)));
    EXPECT_TRUE(is_scene_cut(frame(test::Clip::STILL, 0), stripes(0)));
}

}  // namespace
}  // namespace qivo::codec
