/*
 * Checks the panel strip from both ends. make_panel_pcx must write a version 5, 8-bit, run-length
 * PCX of 320 by 20 pixels whose coded lines decode to exactly draw_panel_strip's pixels, followed
 * by a palette holding the panel colours. PanelImage must then load that file from the simulated
 * disk into a 320 by 20 sprite with the same pixels.
 */
#include "codec/panel_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/palette.h"
#include "platform/sim/sim_machine.h"
#include "player/panel_strip.h"
#include "player/pcx.h"

namespace qivo::codec {
namespace {

TEST(PanelStrip, IsAVersion5PcxWithThePanelColoursInItsPalette) {
    const std::vector<uint8_t> file = make_panel_pcx();
    // The file needs more than the 128-byte header plus 769 bytes of palette mark and palette, so
    // that at least some coded pixel data lies between them.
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
    // The reader sees the file only up to the mark and starts after the header, so it cannot run
    // on into the palette.
    PcxPixelReader reader(std::span<const uint8_t>(file.data(), palette_at - 1), 128);
    const std::vector<uint8_t> strip = draw_panel_strip();
    ASSERT_EQ(strip.size(), 6400u);
    for (size_t i = 0; i < strip.size(); ++i) {
        ASSERT_EQ(reader.pcx_next_pixel(), strip[i]) << i;
    }
    EXPECT_EQ(reader.position(), palette_at - 1);

    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The palette stores 8-bit values, four times the DAC's, and entries after the panel's
            // are black.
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

}  // namespace
}  // namespace qivo::codec
