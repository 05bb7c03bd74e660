// The thin layer over the VGA display in mode 0x13: the video mode, the colour DAC, and the few
// drawing primitives of the control panel, the mouse pointer and the snapshot. The frame paths
// write screen memory themselves and take only the palette upload from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/movie_header.h"  // PALETTE_BYTES
#include "platform/vga.h"
#include "video/sprite.h"

namespace qivo {

class Screen {
public:
    explicit Screen(Vga& vga) : vga_(vga) {}

    void set_video_mode(uint8_t mode);
    // Mode 0x13 with every DAC entry black, so nothing shows before the first palette arrives.
    void enter_graphics_mode();
    void black_palette();
    // All 256 entries from the palette, with the DAC's short pause after every byte. The caller
    // chooses the moment (the key-frame paths time it against the retrace).
    void upload_palette(std::span<const uint8_t, PALETTE_BYTES> palette);
    void read_palette(std::span<uint8_t, PALETTE_BYTES> buffer);

    // The drawing primitives take unsigned screen coordinates. Callers keep them on the screen;
    // whatever would fall outside it is left out rather than written past screen memory.
    void blit_sprite(const Sprite& sprite, uint16_t x, uint16_t y);
    void clear_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    void put_pixel(uint16_t x, uint16_t y, uint8_t colour);
    uint8_t get_pixel(uint16_t x, uint16_t y);  // 0 off the screen

    // Sets the sprite's size and copies width * height bytes of a packed image into it. False,
    // with nothing changed, when the sprite's memory cannot hold that size.
    static bool grab_sprite(const uint8_t* source, Sprite& sprite, uint16_t width, uint16_t height);

    // Saves the screen under the sprite into `save` (given the sprite's size), then draws the
    // sprite with colour 0 transparent, both clipped at the right and bottom edges.
    void draw_sprite_saving(const Sprite& sprite, Sprite& save, uint16_t x, uint16_t y);
    // Puts the saved pixels back, clipped as the draw was.
    void restore_saved(const Sprite& save, uint16_t x, uint16_t y);

    static constexpr size_t sprite_pair_size(uint16_t width, uint16_t height) {
        return qivo::sprite_pair_size(width, height);
    }

private:
    Vga& vga_;
};

}  // namespace qivo
