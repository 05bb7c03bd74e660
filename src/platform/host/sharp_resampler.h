// The sharp and crt enlargements done by the processor, for renderers that have no graphics card
// behind them. What a graphics card does in two steps (whole factors nearest neighbour into a
// stage, then linear filtering to the 4:3 place; see sdl_scaler.h) comes out of one pass here,
// straight into the window-sized picture, without the stage.
//
// The last step is linear filtering of a stage in which every picture pixel is an exact block, so
// each screen pixel is made of at most two picture pixels on each axis, with weights that depend
// only on its column (or its line). Both are worked out once per output size, as a tap table for
// each axis; each picture is then one pass across (every picture line once) and one down (a plain
// copy of a line wherever a screen line lies within one picture line, and in sharp that is most
// of them). The crt's dark lines are stage rows, so they are only lighter weights in the table
// down.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/window_geometry.h"

namespace qivo {

// The picture's light a scan line takes away, 0 (none) to 255 (all); the graphics card draws it
// as this much of black over the stage rows.
inline constexpr uint8_t SCAN_LINE_SHADE = 150;

// How many of the last stage rows of each picture line a crt scan line darkens: a third, at least
// one.
constexpr int scan_line_rows(int stage_factor_y) {
    return std::max(1, (stage_factor_y + 1) / 3);
}

class SharpResampler {
public:
    // One screen pixel along an axis: picture pixels `first` and `second` weighed out of 256
    // (together 256, less under a scan line).
    struct Tap {
        uint16_t first = 0;
        uint16_t second = 0;
        uint16_t first_weight = 256;
        uint16_t second_weight = 0;
    };

    // Makes the tables for pictures enlarged by `stage` and then to `width` x `height`, with
    // scan lines over `dark_rows` stage rows of each picture line (0: none). Does nothing when
    // they are made already.
    void prepare(int width, int height, WholeFactors stage, int dark_rows);

    // Enlarges `picture` (320x200 as 0x00RRGGBB) into `out`, of the prepared size, whose lines
    // are `pitch` bytes apart.
    void scale(const uint32_t* picture, uint32_t* out, size_t pitch);

private:
    // The taps for `out` screen pixels made from `picture` pixels enlarged `factor` times and then
    // filtered linearly to `out`, sampling at pixel centres as graphics cards do; stage pixels
    // whose place within their picture pixel is `factor - dark` or more are shaded (0: none).
    static std::vector<Tap> axis_taps(int picture, int factor, int out, int dark = 0);

    int width_ = 0;
    int height_ = 0;
    WholeFactors stage_;
    int dark_rows_ = -1;
    std::vector<Tap> across_;
    std::vector<Tap> down_;
    std::vector<uint32_t> lines_;  // two picture lines enlarged across
};

}  // namespace qivo
