// Colours as the eye compares them: the OkLab space, in which equal distances look about equally
// different whatever the colour. The encoder builds its palettes and weighs its errors there.
#pragma once

#include <array>
#include <cstdint>

namespace qivo::codec {

// Lightness 0 (black) to 1 (white); a and b the green-red and blue-yellow axes, about -0.4..0.4.
struct Lab {
    float l = 0;
    float a = 0;
    float b = 0;
};

Lab oklab_from_srgb(uint8_t red, uint8_t green, uint8_t blue);
// The nearest 8-bit sRGB colour; colours outside the sRGB gamut are clipped.
std::array<uint8_t, 3> srgb_from_oklab(const Lab& lab);

inline float lab_distance2(const Lab& x, const Lab& y) {
    const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

}  // namespace qivo::codec
