// Enlarges the 320x200 picture into the window in the user's ScaleMode, with SDL's renderer
// alone, so that it runs on the graphics card where SDL has a renderer for it and on SDL's
// software renderer everywhere else.
//
// - nearest and integer copy the picture straight into its place, nearest neighbour: to the 4:3
//   size, or to whole factors (integer_factors) centred in black.
// - sharp first enlarges the picture by whole factors (whole_factors_within the 4:3 place) into
//   a stage texture, nearest neighbour, so that every picture pixel there is an exact block; the
//   stage then goes to the 4:3 place with linear filtering, a step of less than 2x, which only
//   softens each block's edge by one screen pixel.
// - crt does the same with a dark line drawn over the last stage rows of each picture line, and
//   one whole factor less across than sharp, so that the longer smooth step softens the picture
//   a little from side to side, as a monitor's beam did.
//
// The two staged modes need render targets; a renderer without them shows the picture nearest
// neighbour instead, with one warning.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/host/scale_mode.h"
#include "platform/host/window_geometry.h"

namespace qivo {

class PictureScaler {
public:
    // How dark the scan lines are: the part of the picture's light they take away, 0 to 255.
    static constexpr Uint8 SCAN_LINE_SHADE = 150;

    PictureScaler(SDL_Renderer* renderer, ScaleMode mode, bool aspect_correction);
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    ScaleMode mode() const { return mode_; }
    // Where the picture lies in an output of this size.
    Viewport viewport(int width, int height) const;
    // Draws `picture`, a 320x200 texture, over the whole of the renderer's output, black
    // around it; the caller presents.
    void draw(SDL_Texture* picture);

private:
    void draw_direct(SDL_Texture* picture, const Viewport& view, int width, int height);
    void draw_staged(SDL_Texture* picture, const Viewport& view, WholeFactors stage_factors,
                     bool scan_lines, int width, int height);
    SDL_Texture* stage_for(WholeFactors factors);
    void draw_scan_lines();
    void clear_around(const Viewport& view, int width, int height);
    void fall_back(const char* why);

    SDL_Renderer* renderer_;
    ScaleMode mode_;
    bool aspect_correction_;
    SDL_Texture* stage_ = nullptr;
    WholeFactors stage_factors_;
    std::vector<SDL_Rect> scan_lines_;
};

}  // namespace qivo
