// Palettes as the movies carry them (256 entries of red, green, blue, each a 6-bit VGA DAC value),
// the colours that every palette of ours keeps for the control strip and the pointer, and the
// quantiser that gives truecolour pictures a palette and maps them to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/oklab.h"

namespace qivo::codec {

using Palette = std::array<uint8_t, 768>;  // 6-bit DAC values, colour 0 first

// Indices 0 to 15 of every palette the encoder makes hold these colours, so that the control
// strip and the pointer (drawn in these indices) look the same over every movie. The panel image
// uses only these indices and carries the same colours in its own palette.
inline constexpr int PANEL_COLOUR_COUNT = 16;
inline constexpr std::array<std::array<uint8_t, 3>, PANEL_COLOUR_COUNT> PANEL_COLOURS = {{
    {0, 0, 0},     // 0 black
    {63, 63, 63},  // 1 white: the highlight frame
    {48, 48, 48},  // 2 light grey: the pointer's body
    {63, 63, 63},  // 3 white: the pointer's edge
    {12, 12, 12},  // 4 dark grey: the pointer's shadow
    {20, 20, 22},  // 5 the strip's background
    {30, 30, 33},  // 6 button face
    {40, 40, 44},  // 7 button face, lit edge
    {8, 8, 9},     // 8 button face, shaded edge
    {54, 54, 56},  // 9 icon light
    {14, 44, 18},  // 10 accent green (play)
    {52, 12, 12},  // 11 accent red (stop, snapshot)
    {60, 46, 10},  // 12 accent amber (step)
    {14, 26, 54},  // 13 accent blue (wind)
    {36, 48, 63},  // 14 accent light blue
    {26, 26, 28},  // 15 separator lines
}};

// Writes the panel colours into entries 0 to 15.
void put_panel_colours(Palette& palette);

// 8-bit colour values and the 6-bit DAC: the player shows DAC value v as (v << 2) | (v >> 4), and
// to_dac is its inverse for those values (and the nearest DAC value for any other).
constexpr uint8_t from_dac(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
constexpr uint8_t to_dac(uint8_t v) {
    return static_cast<uint8_t>((v * 63 + 127) / 255);
}

// A truecolour picture: red, green, blue bytes per pixel, line after line.
struct RgbPicture {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3
};

// Makes one palette for a run of pictures (the pictures up to the next key frame): entries 0..15
// the panel colours, the other 240 chosen for the pictures' colours by a median cut of their
// histogram, refined by k-means, and ordered from dark to light. The colours are placed where
// they leave the least squared error in red, green and blue: closer to how the eye sees them
// (OkLab) they would leave more error in the pictures as a whole, for no better look.
Palette make_palette(std::span<const RgbPicture* const> pictures);

// Maps truecolour pixels to the palette's nearest entry in red, green and blue, as the DAC shows
// the entries.
//
// With dithering, each 8x8 block is mapped through a fixed ordered pattern where that brings the
// block's colours nearer to the picture when seen from a little way off (its 4x4 areas' mean
// colours), and plainly elsewhere. The pattern stays put from picture to picture, and a block
// changes its way only when the other is clearly better, so still parts stay still.
class PaletteMapper {
public:
    explicit PaletteMapper(const Palette& palette);

    uint8_t nearest(uint8_t r, uint8_t g, uint8_t b);
    void map(const RgbPicture& picture, uint8_t* indices);
    // `dithered` holds one flag per 8x8 block (blocks are numbered row by row), the way each
    // block went in the picture before; it is updated.
    void map_dithered(const RgbPicture& picture, uint8_t* indices, std::vector<uint8_t>& dithered);

private:
    void find_candidates(int cell);

    std::array<int, 768> shown_{};                    // the palette in 8-bit values
    std::array<std::array<int, 256>, 3> channels_{};  // the same, red, green and blue apart
    std::array<bool, 256> repeated_{};                // the same colour as an earlier entry
    std::array<Lab, 256> labs_{};
    // By the top six bits of red, green and blue: where the entries that can be the nearest to
    // a colour of that cell begin in candidates_ (UINT32_MAX until looked up), and how many
    // there are (at least one).
    std::vector<uint32_t> cells_;
    std::vector<uint16_t> counts_;
    std::vector<uint8_t> candidates_;
};

// The colour of an 8-bit pixel in OkLab, looked up by the DAC step it falls in.
const Lab& pixel_lab(uint8_t r, uint8_t g, uint8_t b);

}  // namespace qivo::codec
