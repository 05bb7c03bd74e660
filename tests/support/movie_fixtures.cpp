/*
 * Deterministic palette, picture and sample data that tests compare player output against.
 */
#include "support/movie_fixtures.h"

namespace qivo::test {

std::vector<uint8_t> grey_palette() {
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        // Three bytes per colour, each i / 3 shifted down two bits: colour 255 gives 63.
        palette[i] = static_cast<uint8_t>((i / 3) >> 2);
    }
    return palette;
}

std::vector<uint8_t> pattern_picture(uint16_t width, uint16_t height, uint8_t seed) {
    std::vector<uint8_t> picture(size_t{width} * height);
    for (uint16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < width; ++x) {
            // The cast wraps: at seed 0, pixel (255, 1) gives 258, stored as 2.
            picture[size_t{y} * width + x] = static_cast<uint8_t>(x + 3 * y + seed);
        }
    }
    return picture;
}

std::vector<uint8_t> sample_ramp(size_t count, uint8_t start) {
    std::vector<uint8_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<uint8_t>(start + i);
    }
    return samples;
}

}  // namespace qivo::test
