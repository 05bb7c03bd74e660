// Enlarges the 320x200 picture into the window in the user's ScaleMode: with SDL's renderer
// alone where SDL has one on a graphics card, and partly with the processor's own code on SDL's
// software renderer.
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
// Where the renderer is a software one drawing into the window's own surface, the two staged
// modes come out of SharpResampler instead, in one pass straight into that surface: SDL's own
// linear filtering of the stage cost the processor twice what the rest of playing does. The
// staged modes otherwise need render targets; a renderer without them shows the picture nearest
// neighbour instead, with one warning.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/host/scale_mode.h"
#include "platform/host/sharp_resampler.h"
#include "platform/host/window_geometry.h"

namespace qivo {

class PictureScaler {
public:
    // `pixels`: the surface that `renderer` draws into, where it is a software renderer made for
    // it (else null).
    PictureScaler(SDL_Renderer* renderer, ScaleMode mode, bool aspect_correction,
                  SDL_Surface* pixels = nullptr);
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    ScaleMode mode() const { return mode_; }
    // Where the picture lies in an output of this size.
    Viewport viewport(int width, int height) const;
    // Draws `picture` (320x200 as 0x00RRGGBB) over the whole of the renderer's output, black
    // around it, through `texture` (320x200, streaming) where the renderer enlarges it; the
    // caller presents.
    void draw(const uint32_t* picture, SDL_Texture* texture);

private:
    void draw_direct(const uint32_t* picture, SDL_Texture* texture, const Viewport& view, int width,
                     int height);
    void draw_staged(const uint32_t* picture, SDL_Texture* texture, const Viewport& view,
                     WholeFactors stage_factors, bool scan_lines, int width, int height);
    SDL_Texture* stage_for(WholeFactors factors);
    void draw_scan_lines();
    // The staged modes made by the processor straight into `pixels_`; false where it cannot.
    bool resample_into_pixels(const uint32_t* picture, const Viewport& view,
                              WholeFactors stage_factors, bool scan_lines, int width, int height);
    void clear_around(const Viewport& view, int width, int height);
    void fall_back(const char* why);

    SDL_Renderer* renderer_;
    ScaleMode mode_;
    bool aspect_correction_;
    // The surface the renderer draws into, where it is a software renderer made for one whose
    // pixels are 0x00RRGGBB (else null): the staged modes are resampled straight into it.
    SDL_Surface* pixels_ = nullptr;
    SDL_Texture* stage_ = nullptr;
    WholeFactors stage_factors_;
    std::vector<SDL_Rect> scan_lines_;
    SharpResampler resampler_;
};

}  // namespace qivo
