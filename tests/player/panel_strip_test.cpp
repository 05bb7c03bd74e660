/*
 * Checks the 320-by-20 picture that draw_panel_strip returns. For every button, each pixel on the
 * edge of its highlight frame must be black, and the pixels inside the frame must hold at least 16
 * icon pixels. The insides of all the buttons must differ from one another. Across the whole strip
 * only colours below 16 may appear, and icon colours may appear only inside a frame. The two
 * helpers convert button bounds, which are given in screen lines, into strip lines by subtracting
 * PANEL_TOP.
 */
#include "player/panel_strip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "player/control_panel.h"

namespace qivo {
namespace {

// Button n's highlight frame in the strip's own lines.
bool inside_frame(int n, int x, int y) {
    const auto b = static_cast<uint16_t>(n);
    return x >= button_left(b) && x <= button_right(b) && y >= BUTTON_TOP - PANEL_TOP &&
           y <= BUTTON_BOTTOM - PANEL_TOP;
}

// True only for the outermost ring of the inclusive rectangle from inside_frame; every other pixel
// of that rectangle counts as the button's inside.
bool on_frame_line(int n, int x, int y) {
    const auto b = static_cast<uint16_t>(n);
    return inside_frame(n, x, y) && (x == button_left(b) || x == button_right(b) ||
                                     y == BUTTON_TOP - PANEL_TOP || y == BUTTON_BOTTOM - PANEL_TOP);
}

TEST(PanelStrip, EachButtonsIconLiesInsideItsFrameAndDiffersFromTheOthers) {
    const std::vector<uint8_t> strip = draw_panel_strip();
    // 320 pixels on each of 20 lines, stored line after line, so pixel (x, y) is at y * 320 + x.
    ASSERT_EQ(strip.size(), 6400u);
    const auto pixel = [&](int x, int y) { return strip[static_cast<size_t>(y) * 320 + x]; };
    // Icons are drawn in the light and accent colours, which nothing else in the strip uses.
    const auto is_icon = [](uint8_t colour) { return colour >= 9 && colour <= 14; };

    // Equal inside contents collapse to one set entry, so the set ends up with eight entries only
    // if every button's inside differs from all the others.
    std::set<std::vector<uint8_t>> icons;
    for (int n = 1; n <= BUTTON_COUNT; ++n) {
        std::vector<uint8_t> inside;
        int icon_pixels = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (!inside_frame(n, x, y)) {
                    continue;
                }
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

    // Second pass over every strip pixel. It checks that each pixel is below 16, and that each
    // icon-coloured pixel lies inside at least one frame without being on its edge.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 320; ++x) {
            EXPECT_LT(pixel(x, y), 16) << "only the panel colours, at " << x << "," << y;
            if (!is_icon(pixel(x, y))) {
                continue;
            }
            bool in_a_frame = false;
            for (int n = 1; n <= BUTTON_COUNT; ++n) {
                in_a_frame = in_a_frame || (inside_frame(n, x, y) && !on_frame_line(n, x, y));
            }
            EXPECT_TRUE(in_a_frame) << "icon colour at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace qivo
