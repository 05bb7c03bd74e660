/*
 * Pure functions that place the 320x200 picture in a window of any size: a smooth fit of the
 * picture's shape, or whole-number enlargements chosen against one pixel's shape, and the mapping
 * of window points back through the chosen rectangle into the mouse driver's 640x200 space.
 */
#include "platform/host/window_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/vga.h"

namespace qivo {

Viewport letterbox(int width, int height, bool aspect_correction) {
    if (width <= 0 || height <= 0) {
        return Viewport{};
    }
    const int64_t shape_w = aspect_correction ? 4 : 16;
    const int64_t shape_h = aspect_correction ? 3 : 10;
    Viewport view;
    // Aspect ratios are compared by cross-multiplying in 64 bits, with no division: 1920x1080 with
    // correction gives 5760 > 4320, so w = (4320 + 1) / 3 = 1440.
    if (int64_t{width} * shape_h > int64_t{height} * shape_w) {
        // Wider than the picture: bars left and right.
        view.h = height;
        view.w = static_cast<int>((int64_t{height} * shape_w + shape_h / 2) / shape_h);
    } else {
        view.w = width;
        view.h = static_cast<int>((int64_t{width} * shape_h + shape_w / 2) / shape_w);
    }
    view.w = std::clamp(view.w, 1, width);
    view.h = std::clamp(view.h, 1, height);
    view.x = (width - view.w) / 2;
    view.y = (height - view.h) / 2;
    return view;
}

WholeFactors whole_factors_within(const Viewport& view) {
    return WholeFactors{std::max(1, view.w / SCREEN_WIDTH), std::max(1, view.h / SCREEN_HEIGHT)};
}

WholeFactors integer_factors(int width, int height, bool aspect_correction) {
    // The pixel's shape as a fraction across / down.
    const int64_t across = aspect_correction ? 5 : 1;
    const int64_t down = aspect_correction ? 6 : 1;
    WholeFactors best;
    // Distances |x/y - across/down| compared as exact fractions |x*down - across*y| / (down*y).
    int64_t best_gap = -1;
    int64_t best_base = 1;
    // Each axis tries factors up to as many as fit, at least 1: 1920x1080 with correction tries y
    // 1..5 and x 1..6, and 4x5 wins with a gap of 1/30.
    for (int y = 1; y <= std::max(1, height / SCREEN_HEIGHT); ++y) {
        for (int x = 1; x <= std::max(1, width / SCREEN_WIDTH); ++x) {
            const int64_t gap = std::abs(x * down - across * y);
            const int64_t base = down * y;
            // Negative when gap/base is smaller than best_gap/best_base, compared as exact
            // fractions.
            const int64_t nearer = gap * best_base - best_gap * base;
            if (best_gap < 0 || nearer < 0 ||
                (nearer == 0 && int64_t{x} * y > int64_t{best.x} * best.y)) {
                best = WholeFactors{x, y};
                best_gap = gap;
                best_base = base;
            }
        }
    }
    return best;
}

Viewport centred(int width, int height, WholeFactors factors) {
    Viewport view;
    view.w = SCREEN_WIDTH * factors.x;
    view.h = SCREEN_HEIGHT * factors.y;
    view.x = (width - view.w) / 2;
    view.y = (height - view.h) / 2;
    return view;
}

DriverPoint window_to_driver(int x, int y, const Viewport& picture) {
    if (picture.w <= 0 || picture.h <= 0) {
        return DriverPoint{};
    }
    const auto scale = [](int offset, int extent, int range) {
        // Truncates, then holds within 0..range-1: an offset of 640 in a picture 1280 wide gives
        // column 320.
        const int64_t value = int64_t{offset} * range / extent;
        return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, range - 1));
    };
    // A point left of or above the picture gives a negative offset, clamped to 0 above.
    return DriverPoint{scale(x - picture.x, picture.w, DRIVER_COLUMNS),
                       scale(y - picture.y, picture.h, DRIVER_LINES)};
}

}  // namespace qivo
