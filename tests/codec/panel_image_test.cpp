#include "codec/panel_image.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "codec/palette.h"
#include "platform/sim/sim_machine.h"
#include "player/pcx.h"

namespace qivo::codec {
namespace {

bool inside_frame(int n, int x, int y) {
    return x >= panel_frame_left(n) && x <= panel_frame_right(n) && y >= PANEL_FRAME_TOP &&
           y <= PANEL_FRAME_BOTTOM;
}

bool on_frame_line(int n, int x, int y) {
    return inside_frame(n, x, y) && (x == panel_frame_left(n) || x == panel_frame_right(n) ||
                                     y == PANEL_FRAME_TOP || y == PANEL_FRAME_BOTTOM);
}

TEST(PanelStrip, IsAVersion5PcxWithThePanelColoursInItsPalette) {
    const std::vector<uint8_t> file = make_panel_pcx();
    ASSERT_GT(file.size(), 128u + 769);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[4] | file[5] << 8, 0);
    EXPECT_EQ(file[6] | file[7] << 8, 0);
    EXPECT_EQ(file[8] | file[9] << 8, 319);
    EXPECT_EQ(file[10] | file[11] << 8, 19);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(file[66] | file[67] << 8, 320);

    // The coded lines end exactly where the palette mark is: 20 whole lines, nothing more.
    const size_t palette_at = file.size() - 768;
    ASSERT_EQ(file[palette_at - 1], 12);
    PcxPixelReader reader(std::span<const uint8_t>(file.data(), palette_at - 1), 128);
    const std::vector<uint8_t> strip = draw_panel_strip();
    ASSERT_EQ(strip.size(), 6400u);
    for (size_t i = 0; i < strip.size(); ++i) {
        ASSERT_EQ(reader.pcx_next_pixel(), strip[i]) << i;
    }
    EXPECT_EQ(reader.position(), palette_at - 1);

    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int expected = i < PANEL_COLOUR_COUNT ? PANEL_COLOURS[i][c] * 4 : 0;
            ASSERT_EQ(file[palette_at + i * 3 + c], expected) << "colour " << i;
        }
    }
}

TEST(PanelStrip, PlayerDecodesItTo320By20InPanelColoursOnly) {
    SimMachine sim;
    sim.put_file("vcr.pcx", make_panel_pcx());
    PanelImage image(sim.files);
    ASSERT_TRUE(image.load_panel_file());
    ASSERT_TRUE(image.decode_panel_image());
    const Sprite& sprite = image.panel_sprite();
    ASSERT_EQ(sprite.width(), 320);
    ASSERT_EQ(sprite.height(), 20);
    const std::vector<uint8_t> strip = draw_panel_strip();
    EXPECT_TRUE(std::equal(strip.begin(), strip.end(), sprite.pixels()));
    for (uint8_t pixel : strip) {
        ASSERT_LT(pixel, PANEL_COLOUR_COUNT);
    }
}

TEST(PanelStrip, EachButtonsIconLiesInsideItsFrameAndDiffersFromTheOthers) {
    const std::vector<uint8_t> strip = draw_panel_strip();
    const auto pixel = [&](int x, int y) { return strip[static_cast<size_t>(y) * 320 + x]; };
    // Icons are drawn in the light and accent colours, which nothing else in the strip uses.
    const auto is_icon = [](uint8_t colour) { return colour >= 9 && colour <= 14; };

    std::set<std::vector<uint8_t>> icons;
    for (int n = 1; n <= PANEL_BUTTON_COUNT; ++n) {
        std::vector<uint8_t> inside;
        int icon_pixels = 0;
        for (int y = PANEL_FRAME_TOP; y <= PANEL_FRAME_BOTTOM; ++y) {
            for (int x = panel_frame_left(n); x <= panel_frame_right(n); ++x) {
                if (on_frame_line(n, x, y)) {
                    // Black, as the player draws a frame that is not highlighted.
                    EXPECT_EQ(pixel(x, y), 0) << "button " << n << " at " << x << "," << y;
                } else {
                    inside.push_back(pixel(x, y));
                    icon_pixels += is_icon(pixel(x, y)) ? 1 : 0;
                }
            }
        }
        EXPECT_GE(icon_pixels, 16) << "button " << n;
        icons.insert(inside);
    }
    EXPECT_EQ(icons.size(), 8u);

    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (!is_icon(pixel(x, y))) {
                continue;
            }
            bool in_a_frame = false;
            for (int n = 1; n <= PANEL_BUTTON_COUNT; ++n) {
                in_a_frame = in_a_frame || (inside_frame(n, x, y) && !on_frame_line(n, x, y));
            }
            EXPECT_TRUE(in_a_frame) << "icon colour at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace qivo::codec
