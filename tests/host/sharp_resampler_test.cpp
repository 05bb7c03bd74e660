// The processor's one-pass sharp and crt enlargement, against the two steps a graphics card
// takes: the picture enlarged by whole factors into a stage, scan lines drawn over it, and the
// stage filtered linearly to the place's size, sampled at pixel centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/sharp_resampler.h"
#include "platform/vga.h"

namespace qivo {
namespace {

// Noise, so that every picture pixel differs from its neighbours.
std::vector<uint32_t> noise_picture() {
    std::vector<uint32_t> picture(SCREEN_BYTES);
    uint32_t state = 2463534242u;
    for (uint32_t& pixel : picture) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixel = state & 0xFFFFFFu;
    }
    return picture;
}

int channel(uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Where output pixel i samples a stage of `stage` pixels: the two stage pixels and the second's
// part, held within the stage.
struct Sample {
    int first, second;
    double part;
};
Sample sample(int i, int out, int stage) {
    const double at = std::clamp((i + 0.5) * stage / out - 0.5, 0.0, stage - 1.0);
    const int first = static_cast<int>(at);
    return {first, std::min(first + 1, stage - 1), at - first};
}

struct Case {
    int width, height;
    WholeFactors stage;
    int dark_rows;
};

TEST(SharpResampler, GivesWhatTheStageAndLinearFilteringGive) {
    const Case cases[] = {
        {960, 720, {3, 3}, 0},    // sharp in the window on a 1920x1080 desktop: smooth down only
        {1440, 1080, {4, 5}, 0},  // sharp on the whole 1920x1080 screen
        {1001, 751, {3, 3}, 0},   // odd sizes
        {960, 720, {2, 3}, 1},    // crt: scan lines, smooth across too
        {1440, 1080, {3, 5}, 2}, {200, 150, {1, 1}, 0},  // smaller than the picture
    };
    const std::vector<uint32_t> picture = noise_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " dark " +
                     std::to_string(c.dark_rows));
        // Lines longer than the place, as in a window wider than the picture: the rest stays.
        const int stride = c.width + 5;
        constexpr uint32_t UNTOUCHED = 0xABCDEF;
        std::vector<uint32_t> out(static_cast<size_t>(stride) * c.height, UNTOUCHED);
        SharpResampler resampler;
        resampler.prepare(c.width, c.height, c.stage, c.dark_rows);
        resampler.scale(picture.data(), out.data(), stride * sizeof(uint32_t));

        const auto light = [&](int stage_y) {
            return c.dark_rows > 0 && stage_y % c.stage.y >= c.stage.y - c.dark_rows
                       ? (255.0 - SCAN_LINE_SHADE) / 255.0
                       : 1.0;
        };
        int worst = 0;
        int inexact_within_a_pixel = 0;
        for (int y = 0; y < c.height; ++y) {
            const Sample down = sample(y, c.height, SCREEN_HEIGHT * c.stage.y);
            for (int x = 0; x < c.width; ++x) {
                const Sample across = sample(x, c.width, SCREEN_WIDTH * c.stage.x);
                const auto at = [&](int stage_x, int stage_y) {
                    return picture[static_cast<size_t>(stage_y / c.stage.y) * SCREEN_WIDTH +
                                   stage_x / c.stage.x];
                };
                const uint32_t got = out[static_cast<size_t>(y) * stride + x];
                const bool one_pixel =
                    c.dark_rows == 0 &&
                    at(across.first, down.first) == at(across.second, down.first) &&
                    at(across.first, down.first) == at(across.first, down.second) &&
                    at(across.first, down.first) == at(across.second, down.second);
                for (const int shift : {16, 8, 0}) {
                    const auto stage = [&](int sx, int sy) {
                        return channel(at(sx, sy), shift) * light(sy);
                    };
                    const double top = stage(across.first, down.first) * (1 - across.part) +
                                       stage(across.second, down.first) * across.part;
                    const double bottom = stage(across.first, down.second) * (1 - across.part) +
                                          stage(across.second, down.second) * across.part;
                    const double expected = top * (1 - down.part) + bottom * down.part;
                    const int error =
                        std::abs(channel(got, shift) - static_cast<int>(expected + 0.5));
                    worst = std::max(worst, error);
                    inexact_within_a_pixel += one_pixel && error != 0 ? 1 : 0;
                }
                ASSERT_EQ(got >> 24, 0u) << x << "," << y;
            }
            for (int x = c.width; x < stride; ++x) {
                ASSERT_EQ(out[static_cast<size_t>(y) * stride + x], UNTOUCHED) << x << "," << y;
            }
        }
        // Weights in 256ths against exact ones: a little off at an edge, and exact within a
        // picture pixel, so that its colour is its own.
        EXPECT_LE(worst, 2);
        EXPECT_EQ(inexact_within_a_pixel, 0);
    }
}

TEST(SharpResampler, PreparesAgainForANewSize) {
    const std::vector<uint32_t> picture(SCREEN_BYTES, 0x00FF8000);
    SharpResampler resampler;
    for (const Case& c : {Case{640, 480, {2, 2}, 0}, Case{1280, 960, {4, 4}, 0}}) {
        std::vector<uint32_t> out(static_cast<size_t>(c.width) * c.height, 0);
        resampler.prepare(c.width, c.height, c.stage, c.dark_rows);
        resampler.scale(picture.data(), out.data(), c.width * sizeof(uint32_t));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x00FF8000u),
                  static_cast<std::ptrdiff_t>(out.size()))
            << c.width;
    }
}

}  // namespace
}  // namespace qivo
