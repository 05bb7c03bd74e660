// Palettes as the movies carry them (256 entries of red, green, blue, each a 6-bit VGA DAC value),
// the colours that every palette of ours keeps for the control strip and the pointer, and the
// quantiser that gives truecolour pictures a palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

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

// Makes a palette for a run of pictures: entries 0..15 the panel colours, the other 240 chosen
// for the pictures' colours (median cut on a colour histogram, refined by k-means).
Palette make_palette(std::span<const RgbPicture* const> pictures);

// Maps truecolour pixels to the palette's nearest entry (in the colours the DAC shows). With
// `dither`, an ordered 4x4 pattern is added first: it stays put from picture to picture, so still
// areas stay still and cost nothing in the pictures after a key frame.
class PaletteMapper {
public:
    PaletteMapper(const Palette& palette, bool dither);
    void map(const RgbPicture& picture, uint8_t* indices);
    uint8_t nearest(uint8_t r, uint8_t g, uint8_t b);

private:
    std::array<int, 768> shown_{};  // the palette in 8-bit values
    bool dither_;
    std::vector<int16_t> cache_;  // by 6-bit red, green, blue; -1 until looked up
};

// The table of which palette entries may stand for which (BlockEncoderSettings::closeness): entry
// [wanted * 256 + shown] is 1 when the two colours lie at most `distance` DAC steps apart.
std::vector<uint8_t> closeness_table(const Palette& palette, double distance);

// The colour distance that --quality q (0 to 100) allows: 0 at 100, growing as q falls.
double quality_distance(int quality);

}  // namespace qivo::codec
