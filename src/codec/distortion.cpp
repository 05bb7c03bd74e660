/*
 * Fills the cost tables that Distortion's call operator and row read, and finds representative
 * colours. exact() leaves only the diagonal at zero. perceptual() converts each entry to 8-bit
 * colour and OkLab, and stores each pair's rounded squared distance in DISTORTION_UNIT, capped at
 * EXACT_MISS. representative averages a group's colours and finds the nearest entry through a
 * cache filled on demand.
 */
#include "codec/distortion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qivo::codec {

Distortion Distortion::exact() {
    Distortion d;
    d.exact_ = true;
    d.table_.assign(65536, EXACT_MISS);
    for (int i = 0; i < 256; ++i) {
        // i * 257 = i * 256 + i, which is the entry [i][i].
        d.table_[static_cast<size_t>(i) * 257] = 0;
    }
    return d;
}

Distortion Distortion::perceptual(const Palette& palette) {
    Distortion d;
    d.exact_ = false;
    d.colours_.resize(768);
    d.labs_.resize(256);
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
            d.colours_[i * 3 + k] = from_dac(palette[i * 3 + k]);
        }
        d.labs_[i] =
            oklab_from_srgb(d.colours_[i * 3], d.colours_[i * 3 + 1], d.colours_[i * 3 + 2]);
    }
    d.table_.resize(65536);
    for (int w = 0; w < 256; ++w) {
        for (int s = 0; s < 256; ++s) {
            const double units = lab_distance2(d.labs_[w], d.labs_[s]) * DISTORTION_UNIT;
            d.table_[static_cast<size_t>(w) * 256 + s] =
                static_cast<uint32_t>(std::min(units + 0.5, double{EXACT_MISS}));
        }
    }
    // 2^18 = 64^3 slots, one per 6-bit colour.
    d.nearest_.assign(size_t{1} << 18, -1);
    return d;
}

uint8_t Distortion::nearest_to(int red, int green, int blue) const {
    // (255, 128, 0) becomes (63, 32, 0), giving key 63 << 12 | 32 << 6 = 260096.
    const int key = ((red >> 2) << 12) | ((green >> 2) << 6) | (blue >> 2);
    if (nearest_[key] >= 0) {
        return static_cast<uint8_t>(nearest_[key]);
    }
    // The colour the DAC would show stands for all the 8-bit colours of its step.
    const Lab lab = oklab_from_srgb(from_dac(static_cast<uint8_t>(red >> 2)),
                                    from_dac(static_cast<uint8_t>(green >> 2)),
                                    from_dac(static_cast<uint8_t>(blue >> 2)));
    int best = 0;
    float best_d = std::numeric_limits<float>::max();
    for (int i = 0; i < 256; ++i) {
        const float dist = lab_distance2(lab, labs_[i]);
        // The strict test keeps the lowest index among equally near entries.
        if (dist < best_d) {
            best_d = dist;
            best = i;
        }
    }
    nearest_[key] = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}

uint8_t Distortion::representative(const uint8_t* wanted, const uint8_t* pixels, int count) const {
    if (exact_) {
        return wanted[pixels[0]];
    }
    int sum[3] = {0, 0, 0};
    for (int k = 0; k < count; ++k) {
        const uint8_t* c = &colours_[wanted[pixels[k]] * 3];
        sum[0] += c[0];
        sum[1] += c[1];
        sum[2] += c[2];
    }
    // These are rounded means: reds 10, 11 and 11 give (32 + 1) / 3 = 11.
    return nearest_to((sum[0] + count / 2) / count, (sum[1] + count / 2) / count,
                      (sum[2] + count / 2) / count);
}

}  // namespace qivo::codec
