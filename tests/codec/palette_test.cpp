#include "codec/palette.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace qivo::codec {
namespace {

// The entry nearest in red, green and blue to the colour, as the DAC shows the entries; the
// first of equals.
int nearest_by_search(const Palette& palette, int r, int g, int b) {
    int best = 0;
    int best_d = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
        const int dr = from_dac(palette[i * 3]) - r;
        const int dg = from_dac(palette[i * 3 + 1]) - g;
        const int db = from_dac(palette[i * 3 + 2]) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Pictures are mapped to the nearest entry of their palette, not merely to one near it, on
// palettes dense, sparse and repeating.
TEST(PaletteMapper, MapsEveryColourToTheNearestEntry) {
    std::mt19937 random(3);
    Palette scattered{};
    for (uint8_t& v : scattered) {
        v = static_cast<uint8_t>(random() % 64);
    }
    Palette few{};  // twenty colours, the rest black: many entries alike
    for (int i = 0; i < 60; ++i) {
        few[i] = static_cast<uint8_t>(random() % 64);
    }
    RgbPicture photo{64, 64, std::vector<uint8_t>(64 * 64 * 3)};
    for (size_t i = 0; i < photo.pixels.size(); ++i) {
        // Smooth shades with a little noise: a dense palette, entries a DAC step or two apart.
        const size_t pixel = i / 3;
        photo.pixels[i] = static_cast<uint8_t>((pixel % 64) * 3 + (pixel / 64) + random() % 8);
    }
    const RgbPicture* pictures[] = {&photo};
    const Palette made = make_palette(pictures);
    for (const Palette* palette : {&std::as_const(scattered), &std::as_const(few), &made}) {
        PaletteMapper mapper(*palette);
        for (int n = 0; n < 20000; ++n) {
            const int r = static_cast<int>(random() % 256);
            const int g = static_cast<int>(random() % 256);
            const int b = static_cast<int>(random() % 256);
            const auto found = mapper.nearest(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                              static_cast<uint8_t>(b));
            ASSERT_EQ(found, nearest_by_search(*palette, r, g, b)) << r << " " << g << " " << b;
        }
    }
    // The panel's colours stay in entries 0 to 15.
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(made[i * 3 + k], PANEL_COLOURS[i][k]);
        }
    }
}

}  // namespace
}  // namespace qivo::codec
