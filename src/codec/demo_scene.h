// The demonstration scene, drawn in code: a mountain landscape scrolling under a twinkling sky
// with a bouncing ball, a plasma window, equaliser bars that follow the music, a mosaic strip and
// a glowing band that brightens and darkens. Each part is made to exercise one kind of block
// code: the landscape copies with motion, the stars copy with dots, the ball copies with runs,
// the plasma is raw, the bars fill and quarter, the mosaic is in squares and the glow shades.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/demo_music.h"
#include "codec/palette.h"

namespace qivo::codec {

struct DemoSceneStyle {
    uint16_t width = 320;
    uint16_t height = 200;
    // The plasma window, in pixels (multiples of 8): the scene's data rate grows with it.
    uint16_t plasma_width = 160;
    uint16_t plasma_height = 96;
    // Frames between key frames: the plasma rests on the frames next to them, so that the
    // large key frame records always have small neighbours in the read-ahead ring.
    uint32_t key_interval = 30;
    uint32_t seed = 1;
};

class DemoScene {
public:
    explicit DemoScene(const DemoSceneStyle& style);

    // Draws frame t (width * height indices) with the music's levels for that frame; `hints`
    // receives the offsets by which parts of the picture moved since frame t - 1.
    void draw(uint32_t t, const std::array<float, DEMO_BANDS>& levels, std::vector<uint8_t>& pixels,
              std::vector<int32_t>& hints) const;

    // The day palette, and the night one that takes over at a key frame half-way through.
    Palette palette(bool night) const;

    const DemoSceneStyle& style() const { return style_; }

private:
    uint32_t plasma_time(uint32_t t) const;
    void ball_at(uint32_t t, int& x, int& y) const;

    DemoSceneStyle style_;
    int land_height_;  // lines of the landscape
    int bars_top_, bars_height_;
    int mosaic_top_, mosaic_height_;
    int glow_top_;
    int plasma_left_, plasma_top_;
    int ball_radius_;
};

}  // namespace qivo::codec
