// Where the 320x200 picture sits in a window of any size, and where a point of the window lies
// in the mouse driver's space. Pure functions, shared by the drawing and the mouse.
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
