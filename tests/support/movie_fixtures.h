// Small pieces from which tests build their movies with the MovieWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qivo::test {

// 256 shades of grey in VGA DAC values: colour i is (i / 4, i / 4, i / 4).
std::vector<uint8_t> grey_palette();

// A raw picture of width x height bytes whose pixel (x, y) is (x + 3 * y + seed) mod 256, so
// that a shifted, mirrored or cut picture never matches it by chance.
std::vector<uint8_t> pattern_picture(uint16_t width, uint16_t height, uint8_t seed = 0);

// `count` unsigned 8-bit samples rising by one from `start`, wrapping at 256.
std::vector<uint8_t> sample_ramp(size_t count, uint8_t start = 0);

}  // namespace qivo::test
