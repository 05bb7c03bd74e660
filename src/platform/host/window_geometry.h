// Where the 320x200 picture sits in a window of any size, how many whole screen pixels each of
// its pixels may take, and where a point of the window lies in the mouse driver's space. Pure
// functions, shared by the drawing and the mouse.
#pragma once

#include <cstdint>

namespace qivo {

// A rectangle in window (or renderer output) pixels.
struct Viewport {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The largest rectangle of the picture's shape that fits, centred, the rest black. With aspect
// correction the picture has the 4:3 shape a VGA monitor gave it; without, square pixels (16:10).
Viewport letterbox(int width, int height, bool aspect_correction);

// How many screen pixels across and down one picture pixel takes.
struct WholeFactors {
    int x = 1;
    int y = 1;
    bool operator==(const WholeFactors&) const = default;
};

// The largest whole factors whose enlarged picture fits in `view`, at least 1x1: the exact
// enlargement that a last, smooth step then takes to the view's size.
WholeFactors whole_factors_within(const Viewport& view);

// Whole factors only, for a window of this size: their ratio x/y as close as can be to the shape
// of one picture pixel (5/6 with aspect correction, as 320x200 fills 4:3; square without), the
// larger picture winning a tie, at least 1x1 even where that does not fit.
WholeFactors integer_factors(int width, int height, bool aspect_correction);

// The picture enlarged by `factors`, centred in a window of this size (beyond its edges when it
// does not fit).
Viewport centred(int width, int height, WholeFactors factors);

// The mouse driver's coordinates in mode 0x13: columns 0..639 (two per pixel), lines 0..199.
inline constexpr uint16_t DRIVER_COLUMNS = 640;
inline constexpr uint16_t DRIVER_LINES = 200;

struct DriverPoint {
    uint16_t column = 0;
    uint16_t line = 0;
};

// A window point mapped through the picture's viewport; points in the black border are held
// at the picture's nearest edge, as the pointer stops at the edge of a DOS screen.
DriverPoint window_to_driver(int x, int y, const Viewport& picture);

}  // namespace qivo
