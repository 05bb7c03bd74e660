/*
 * Decides in two stages whether one truecolour picture begins a new scene after another. A coarse
 * 64-cell colour histogram decides on its own when the overlap is clearly low or high. Only the
 * band in between falls through to comparing the mean colours of 8x8 blocks. Both helpers read
 * pixels as packed red, green and blue bytes, width * 3 of them a line.
 */
#include "codec/scene_cut.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace qivo::codec {

namespace {

constexpr double OTHER_COLOURS = 0.5;       // histogram overlap below which the colours are others
constexpr double CHANGED_COLOURS = 0.8;     // ... below which they have changed much
// Compared with the mean absolute difference taken over every channel of every whole block.
constexpr double CHANGED_FROM_AFAR = 40.0;  // mean difference of block means, 0..255

// Four levels of each channel: 64 cells, counting every second pixel of every second line.
std::array<uint32_t, 64> colour_histogram(const RgbPicture& picture) {
    std::array<uint32_t, 64> cells{};
    for (size_t y = 0; y < picture.height; y += 2) {
        for (size_t x = 0; x < picture.width; x += 2) {
            const uint8_t* p = &picture.pixels[(y * picture.width + x) * 3];
            // The top two bits of each channel pick the cell: (200, 100, 30) lands in (3 << 4) |
            // (1 << 2) | 0 = 52.
            ++cells[((p[0] >> 6) << 4) | ((p[1] >> 6) << 2) | (p[2] >> 6)];
        }
    }
    return cells;
}

// The mean colour of each whole 8x8 block.
std::vector<int> block_means(const RgbPicture& picture) {
    // Partial blocks at the right and bottom edges are left out. A picture under 8 pixels wide or
    // high has no blocks.
    const size_t columns = picture.width / 8, rows = picture.height / 8;
    std::vector<int> means(columns * rows * 3, 0);
    for (size_t y = 0; y < rows * 8; ++y) {
        for (size_t x = 0; x < columns * 8; ++x) {
            const uint8_t* p = &picture.pixels[(y * picture.width + x) * 3];
            int* m = &means[((y / 8) * columns + x / 8) * 3];
            m[0] += p[0];
            m[1] += p[1];
            m[2] += p[2];
        }
    }
    for (int& m : means) {
        // Each block sums 64 pixels, so integer division gives its mean; 64 * 255 fits an int with
        // ease.
        m /= 64;
    }
    return means;
}

}  // namespace

bool is_scene_cut(const RgbPicture& before, const RgbPicture& after) {
    const std::array<uint32_t, 64> a = colour_histogram(before);
    const std::array<uint32_t, 64> b = colour_histogram(after);
    uint64_t shared = 0, total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        shared += std::min(a[i], b[i]);
        // The overlap is the shared count over before's sampled pixels; pictures of one size
        // sample the same count.
        total += a[i];
    }
    // Pictures with no sampled pixels count as unchanged.
    const double overlap =
        total == 0 ? 1.0 : static_cast<double>(shared) / static_cast<double>(total);
    if (overlap < OTHER_COLOURS) {
        return true;
    }
    if (overlap >= CHANGED_COLOURS) {
        return false;
    }
    const std::vector<int> x = block_means(before);
    const std::vector<int> y = block_means(after);
    uint64_t difference = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        difference += static_cast<uint64_t>(std::abs(x[i] - y[i]));
    }
    // With no whole blocks, the middle band never counts as a cut.
    return !x.empty() &&
           static_cast<double>(difference) / static_cast<double>(x.size()) > CHANGED_FROM_AFAR;
}

}  // namespace qivo::codec
