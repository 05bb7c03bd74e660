/*
 * Wraps a Vga for the video mode, the colour DAC and a few drawing primitives that write straight
 * into screen memory. Each primitive passes its position and size through visible(), which cuts
 * the columns and lines at the right and bottom edges, so anything past an edge is simply not
 * written. draw_sprite_saving and restore_saved work as a pair: the first copies the pixels under
 * a sprite into a second sprite of the same size before drawing, the second blits them back with
 * the same clipping.
 */
#include "video/screen.h"

#include <algorithm>
#include <cstring>

namespace qivo {

namespace {

// How many of `length` pixels starting at `start` lie before `limit`. Coordinates are summed in
// 32 bits, so a start near 65535 is off the screen rather than wrapped back onto it.
uint32_t visible(uint32_t start, uint32_t length, uint32_t limit) {
    // Example: start 310, length 20, limit 320 gives 10; start 320 or more gives 0.
    return start >= limit ? 0 : std::min(length, limit - start);
}

}  // namespace

void Screen::set_video_mode(uint8_t mode) {
    vga_.set_mode(mode);
}

void Screen::enter_graphics_mode() {
    set_video_mode(VIDEO_MODE_GRAPHICS);
    // The palette is blackened after the mode change, so nothing shows before a real palette is
    // uploaded.
    black_palette();
}

void Screen::black_palette() {
    // After index 0 the DAC steps through its entries three bytes at a time, so 768 zero writes
    // make all 256 entries black.
    vga_.dac_write_index(0);
    for (size_t i = 0; i < PALETTE_BYTES; ++i) {
        vga_.dac_write_data(0);
    }
}

void Screen::upload_palette(std::span<const uint8_t, PALETTE_BYTES> palette) {
    vga_.dac_write_index(0);
    for (const uint8_t value : palette) {
        vga_.dac_write_data(value);
        vga_.dac_pause();
    }
}

void Screen::read_palette(std::span<uint8_t, PALETTE_BYTES> buffer) {
    // Each of the 256 entries fills three consecutive bytes of the buffer.
    for (int index = 0; index < 256; ++index) {
        vga_.read_dac(static_cast<uint8_t>(index), buffer[index * 3], buffer[index * 3 + 1],
                      buffer[index * 3 + 2]);
    }
}

void Screen::blit_sprite(const Sprite& sprite, uint16_t x, uint16_t y) {
    if (!sprite.valid()) {
        return;
    }
    const uint32_t columns = visible(x, sprite.width(), SCREEN_WIDTH);
    const uint32_t lines = visible(y, sprite.height(), SCREEN_HEIGHT);
    uint8_t* screen = vga_.screen();
    for (uint32_t j = 0; j < lines; ++j) {
        // Only the clipped column count is copied, but the source row still advances by the
        // sprite's full width.
        std::memcpy(screen + (y + j) * SCREEN_WIDTH + x, sprite.pixels() + j * sprite.width(),
                    columns);
    }
}

void Screen::clear_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    const uint32_t columns = visible(x, width, SCREEN_WIDTH);
    const uint32_t lines = visible(y, height, SCREEN_HEIGHT);
    uint8_t* screen = vga_.screen();
    for (uint32_t j = 0; j < lines; ++j) {
        std::memset(screen + (y + j) * SCREEN_WIDTH + x, 0, columns);
    }
}

void Screen::put_pixel(uint16_t x, uint16_t y, uint8_t colour) {
    if (x < SCREEN_WIDTH && y < SCREEN_HEIGHT) {
        vga_.screen()[y * SCREEN_WIDTH + x] = colour;
    }
}

uint8_t Screen::get_pixel(uint16_t x, uint16_t y) {
    if (x < SCREEN_WIDTH && y < SCREEN_HEIGHT) {
        return vga_.screen()[y * SCREEN_WIDTH + x];
    }
    return 0;
}

bool Screen::grab_sprite(const uint8_t* source, Sprite& sprite, uint16_t width, uint16_t height) {
    // A size the sprite's memory cannot hold is refused before anything is written or read.
    if (!sprite.set_size(width, height)) {
        return false;
    }
    // A zero-sized sprite copies nothing, so source is not read at all.
    if (sprite.pixel_count() > 0) {
        std::memcpy(sprite.pixels(), source, sprite.pixel_count());
    }
    return true;
}

void Screen::draw_sprite_saving(const Sprite& sprite, Sprite& save, uint16_t x, uint16_t y) {
    // When the save sprite cannot take the drawn sprite's size, nothing is saved or drawn.
    if (!sprite.valid() || !save.set_size(sprite.width(), sprite.height())) {
        return;
    }
    const uint32_t width = sprite.width();
    const uint32_t columns = visible(x, width, SCREEN_WIDTH);
    const uint32_t lines = visible(y, sprite.height(), SCREEN_HEIGHT);
    uint8_t* screen = vga_.screen();
    for (uint32_t j = 0; j < lines; ++j) {
        uint8_t* line = screen + (y + j) * SCREEN_WIDTH + x;
        const uint8_t* from = sprite.pixels() + j * width;
        // The save area uses the sprite's full width as its stride, so restore_saved can blit it
        // with the same geometry.
        uint8_t* kept = save.pixels() + j * width;
        for (uint32_t i = 0; i < columns; ++i) {
            kept[i] = line[i];
            // Every visible pixel is saved, transparent ones included; only colour 0 leaves the
            // screen pixel unchanged.
            if (from[i] != 0) {
                line[i] = from[i];
            }
        }
    }
}

void Screen::restore_saved(const Sprite& save, uint16_t x, uint16_t y) {
    // The saved bytes of clipped positions mean nothing, so restoring clips exactly as drawing.
    blit_sprite(save, x, y);
}

}  // namespace qivo
