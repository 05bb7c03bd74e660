/*
 * Converts colours between 8-bit sRGB and OkLab. oklab_from_srgb looks each channel up in a table
 * of linear-light values, mixes the three into cone-like responses, takes their cube roots and
 * mixes those into lightness and the a and b axes. srgb_from_oklab runs the inverse mixes and
 * cubes, then re-encodes each channel through encode_srgb.
 */
#include "codec/oklab.h"

#include <algorithm>
#include <cmath>

namespace qivo::codec {

namespace {

struct Linearisation {
    std::array<float, 256> linear{};
    Linearisation() {
        for (int i = 0; i < 256; ++i) {
            // The sRGB decoding curve has a straight segment below 0.04045 and a 2.4 power above
            // it; for example, 10 gives 10/255 ≈ 0.0392, which lies on the straight part, so the
            // result is 0.0392 / 12.92 ≈ 0.0030.
            const double v = i / 255.0;
            linear[i] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
    }
};

// The function-local static builds the table on the first call only, and C++ makes that first
// initialisation thread-safe.
const std::array<float, 256>& linear_table() {
    static const Linearisation table;
    return table.linear;
}

uint8_t encode_srgb(double linear) {
    // Clamping before the curve is what clips colours outside the gamut: any negative linear value
    // gives 0 and anything above 1 gives 255.
    linear = std::clamp(linear, 0.0, 1.0);
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

}  // namespace

Lab oklab_from_srgb(uint8_t red, uint8_t green, uint8_t blue) {
    const auto& lin = linear_table();
    const float r = lin[red], g = lin[green], b = lin[blue];
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

std::array<uint8_t, 3> srgb_from_oklab(const Lab& lab) {
    const double l = lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    const double m = lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    const double s = lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    return {encode_srgb(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
            encode_srgb(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
            encode_srgb(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3)};
}

}  // namespace qivo::codec
