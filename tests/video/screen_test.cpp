/*
 * Tests Screen against a simulated machine: palette upload order and the six-bit DAC, entering
 * graphics mode with a black palette, sprite pairs with their save areas, clipped drawing and
 * exact restoring, and pixel and rectangle clipping. PortLog sits between Screen and the simulated
 * Vga, forwarding each call and logging the palette port writes as letters. SpritePair holds a
 * sprite and its save sprite in one buffer, the save area starting right after the sprite's
 * pixels. Each test builds its own SimMachine, so no state is shared between tests.
 */
#include "video/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

// Counts the pauses and remembers the order of port writes of a palette upload.
class PortLog : public Vga {
public:
    // The log records 'I' for an index write, 'D' for a data write and 'p' for a pause, in call
    // order.
    explicit PortLog(Vga& inner) : inner_(inner) {}
    void set_mode(uint8_t mode) override { inner_.set_mode(mode); }
    uint8_t mode() const override { return inner_.mode(); }
    uint8_t* screen() override { return inner_.screen(); }
    void dac_write_index(uint8_t index) override {
        log.push_back('I');
        inner_.dac_write_index(index);
    }
    void dac_write_data(uint8_t value) override {
        log.push_back('D');
        inner_.dac_write_data(value);
    }
    void read_dac(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) override {
        inner_.read_dac(index, r, g, b);
    }
    // The pause is only logged and never passed to the inner Vga, so counting pauses leaves the
    // simulated hardware untouched.
    void dac_pause() override { log.push_back('p'); }
    uint8_t input_status() override { return inner_.input_status(); }

    std::string log;

private:
    Vga& inner_;
};

std::array<uint8_t, PALETTE_BYTES> test_palette() {
    std::array<uint8_t, PALETTE_BYTES> palette;
    for (size_t i = 0; i < palette.size(); ++i) {
        // The cast wraps modulo 256, and many values exceed 63; for i = 10 the byte is 70, which
        // reads back as 70 & 0x3F = 6.
        palette[i] = static_cast<uint8_t>(i * 7);  // some values above 63
    }
    return palette;
}

TEST(ScreenPalette, UploadWritesIndexThenEveryByteWithAPauseAndTheDacKeepsSixBits) {
    SimMachine sim;
    PortLog ports(sim.vga);
    Screen screen(ports);
    const auto palette = test_palette();
    screen.upload_palette(palette);

    // One index write starts the upload, then every palette byte is a data write followed by a
    // pause.
    std::string expected = "I";
    for (size_t i = 0; i < PALETTE_BYTES; ++i) {
        expected += "Dp";
    }
    EXPECT_EQ(ports.log, expected);
    std::array<uint8_t, PALETTE_BYTES> read{};
    screen.read_palette(read);
    for (size_t i = 0; i < PALETTE_BYTES; ++i) {
        ASSERT_EQ(read[i], palette[i] & 0x3F) << "byte " << i;
    }
}

TEST(ScreenPalette, GraphicsModeIsEnteredWithEveryEntryBlackAndNoPauses) {
    SimMachine sim;
    PortLog ports(sim.vga);
    Screen screen(ports);
    screen.upload_palette(test_palette());
    ports.log.clear();

    screen.enter_graphics_mode();
    EXPECT_EQ(sim.vga.mode(), VIDEO_MODE_GRAPHICS);
    // Blackening the palette writes the index and every data byte, but with no pause after any of
    // them, unlike upload_palette.
    EXPECT_EQ(ports.log, "I" + std::string(PALETTE_BYTES, 'D'));
    std::array<uint8_t, PALETTE_BYTES> read;
    read.fill(0xFF);
    screen.read_palette(read);
    for (const uint8_t value : read) {
        ASSERT_EQ(value, 0);
    }

    screen.set_video_mode(VIDEO_MODE_TEXT);
    EXPECT_EQ(sim.vga.mode(), VIDEO_MODE_TEXT);
}

// A 10x13 pointer-sized sprite in a pair, as the pointer code allocates it.
struct SpritePair {
    // For 10x13 the pair takes 268 bytes: 4 header bytes plus 130 pixels for the sprite, then the
    // same 134 bytes for the save sprite.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(sprite_pair_size(10, 13), 0);
    Sprite sprite{bytes.data(), bytes.size()};
    Sprite save;

    SpritePair() {
        std::vector<uint8_t> image(130);
        for (size_t i = 0; i < image.size(); ++i) {
            // Colour 0 (transparent) on a diagonal stripe, so each line has some.
            image[i] = (i % 10) == (i / 10) % 10 ? 0 : static_cast<uint8_t>(100 + i);
        }
        EXPECT_TRUE(Screen::grab_sprite(image.data(), sprite, 10, 13));
        // The save sprite is carved from the rest of the buffer, at bytes + 134 with capacity 134.
        save = sprite.following();
    }
};

// Values run from 1 to 97 and are never 0, so any 0 seen afterwards was written by the code under
// test.
void fill_screen(Vga& vga) {
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
        vga.screen()[i] = static_cast<uint8_t>(1 + i % 97);
    }
}

TEST(ScreenSprites, PairSizeAndSaveAreaFollowThePixels) {
    EXPECT_EQ(Screen::sprite_pair_size(10, 13), 268u);
    SpritePair pair;
    EXPECT_EQ(pair.sprite.width(), 10);
    EXPECT_EQ(pair.sprite.height(), 13);
    EXPECT_EQ(pair.bytes[0], 10);  // little-endian words ahead of the pixels
    EXPECT_EQ(pair.bytes[2], 13);
    EXPECT_EQ(pair.sprite.pixels()[11], 0);
    EXPECT_EQ(pair.sprite.pixels()[12], 112);
    EXPECT_EQ(pair.save.bytes(), pair.bytes.data() + 4 + 130);
    EXPECT_EQ(pair.save.capacity(), 134u);
}

TEST(ScreenSprites, GrabRefusesASizeItsMemoryCannotHold) {
    // 24 bytes hold a 4-byte header and 20 pixels: 5x6 needs 30 and is refused without touching
    // the bytes, while 5x4 needs exactly 20 and fits.
    std::vector<uint8_t> bytes(4 + 20, 0xAB);
    Sprite sprite(bytes.data(), bytes.size());
    const std::vector<uint8_t> image(30, 5);
    EXPECT_FALSE(Screen::grab_sprite(image.data(), sprite, 5, 6));
    EXPECT_EQ(bytes, std::vector<uint8_t>(24, 0xAB));
    EXPECT_TRUE(Screen::grab_sprite(image.data(), sprite, 5, 4));
}

TEST(ScreenSprites, DrawingSavingIsClippedAtTheRightAndBottomEdgesAndRestoresExactly) {
    SimMachine sim;
    Screen screen(sim.vga);
    fill_screen(sim.vga);
    const std::vector<uint8_t> before = sim.vga.screen_copy();
    SpritePair pair;

    // At (315, 190) only 5 columns and 10 lines lie on the screen, yet the save sprite keeps the
    // full 10x13 size.
    screen.draw_sprite_saving(pair.sprite, pair.save, 315, 190);
    EXPECT_EQ(pair.save.width(), 10);
    EXPECT_EQ(pair.save.height(), 13);
    const uint8_t* now = sim.vga.screen();
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            const uint32_t at = y * SCREEN_WIDTH + x;
            if (x >= 315 && y >= 190) {
                const uint8_t pixel = pair.sprite.pixels()[(y - 190) * 10 + (x - 315)];
                ASSERT_EQ(now[at], pixel != 0 ? pixel : before[at]) << x << "," << y;
                ASSERT_EQ(pair.save.pixels()[(y - 190) * 10 + (x - 315)], before[at]);
            } else {
                ASSERT_EQ(now[at], before[at]) << "outside the clipped sprite at " << x << "," << y;
            }
        }
    }

    screen.restore_saved(pair.save, 315, 190);
    EXPECT_EQ(sim.vga.screen_copy(), before);
}

TEST(ScreenSprites, TransparentPixelsAreStillSavedAndTheSaveSpriteBlitsOpaque) {
    SimMachine sim;
    Screen screen(sim.vga);
    fill_screen(sim.vga);
    SpritePair pair;
    // Pixel (0, 0) is index 0, where 0 % 10 equals (0 / 10) % 10, so it is transparent.
    const uint32_t at = 20 * SCREEN_WIDTH + 30;  // sprite pixel (0, 0) is transparent
    const uint8_t under = sim.vga.screen()[at];

    screen.draw_sprite_saving(pair.sprite, pair.save, 30, 20);
    EXPECT_EQ(sim.vga.screen()[at], under);
    EXPECT_EQ(pair.save.pixels()[0], under);

    // Blitting the sprite itself is an opaque copy: its colour 0 reaches the screen.
    screen.blit_sprite(pair.sprite, 30, 20);
    EXPECT_EQ(sim.vga.screen()[at], 0);
    screen.blit_sprite(pair.save, 30, 20);
    for (uint32_t j = 0; j < 13; ++j) {
        for (uint32_t i = 0; i < 10; ++i) {
            ASSERT_EQ(sim.vga.screen()[(20 + j) * SCREEN_WIDTH + 30 + i],
                      pair.save.pixels()[j * 10 + i]);
        }
    }
}

TEST(ScreenPrimitives, PixelsAndRectanglesStayOnTheScreen) {
    SimMachine sim;
    Screen screen(sim.vga);
    fill_screen(sim.vga);
    screen.put_pixel(319, 199, 42);
    EXPECT_EQ(screen.get_pixel(319, 199), 42);
    EXPECT_EQ(sim.vga.screen()[SCREEN_BYTES - 1], 42);

    screen.clear_rect(0, 180, 320, 20);
    for (uint32_t i = 180 * SCREEN_WIDTH; i < SCREEN_BYTES; ++i) {
        ASSERT_EQ(sim.vga.screen()[i], 0);
    }
    EXPECT_NE(sim.vga.screen()[179 * SCREEN_WIDTH + 319], 0);

    // Off the screen nothing is written and nothing is read from beyond screen memory.
    const std::vector<uint8_t> before = sim.vga.screen_copy();
    screen.put_pixel(320, 0, 9);
    screen.put_pixel(0, 200, 9);
    screen.clear_rect(310, 195, 50, 50);
    // An off-screen read returns 0 instead of reading past screen memory.
    EXPECT_EQ(screen.get_pixel(65535, 3), 0);
    std::vector<uint8_t> expected = before;
    for (uint32_t y = 195; y < 200; ++y) {
        for (uint32_t x = 310; x < 320; ++x) {
            expected[y * SCREEN_WIDTH + x] = 0;
        }
    }
    EXPECT_EQ(sim.vga.screen_copy(), expected);
}

}  // namespace
}  // namespace qivo
