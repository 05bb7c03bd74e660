/*
 * Draws the 320x200 picture into the renderer's output in one of four ScaleModes, in a viewport
 * with black around it. NEAREST and INTEGER copy the picture texture straight into the viewport.
 * SHARP and CRT first enlarge it by whole factors into a stage texture, which the renderer then
 * scales linearly; CRT also darkens rows. When a matching 32-bit window surface was given, SHARP
 * and CRT resample straight into its pixels instead. If render targets or the stage fail,
 * fall_back warns once and the scaler keeps NEAREST from then on.
 */
#include "platform/host/sdl_scaler.h"

#include <algorithm>
#include <string>

#include "platform/host/sdl_session.h"
#include "platform/vga.h"

namespace qivo {

PictureScaler::PictureScaler(SDL_Renderer* renderer, ScaleMode mode, bool aspect_correction,
                             SDL_Surface* pixels)
    : renderer_(renderer), mode_(mode), aspect_correction_(aspect_correction) {
    // The surface is used only when its pixels are 32-bit 0xRRGGBB, the picture's own layout, so
    // resampled pixels can be written into it directly.
    if (pixels != nullptr && pixels->format->BytesPerPixel == 4 &&
        pixels->format->Rmask == 0xFF0000 && pixels->format->Gmask == 0xFF00 &&
        pixels->format->Bmask == 0xFF) {
        pixels_ = pixels;
    }
    // Checked once here, so draw never asks for a render target this renderer lacks. NEAREST and
    // INTEGER need none.
    if ((mode_ == ScaleMode::SHARP || mode_ == ScaleMode::CRT) &&
        SDL_RenderTargetSupported(renderer_) == SDL_FALSE) {
        fall_back("this renderer cannot draw into textures");
    }
}

PictureScaler::~PictureScaler() {
    if (stage_ != nullptr) {
        SDL_DestroyTexture(stage_);
    }
}

void PictureScaler::fall_back(const char* why) {
    host_warning(std::string("the ") + std::string(scale_mode_name(mode_)) +
                 " scaling is not available (" + why + "); the picture is scaled nearest");
    mode_ = ScaleMode::NEAREST;
}

// INTEGER centres the picture at the factors integer_factors picks; every other mode letterboxes.
Viewport PictureScaler::viewport(int width, int height) const {
    if (mode_ == ScaleMode::INTEGER) {
        return centred(width, height, integer_factors(width, height, aspect_correction_));
    }
    return letterbox(width, height, aspect_correction_);
}

void PictureScaler::draw(const uint32_t* picture, SDL_Texture* texture) {
    int width = 0;
    int height = 0;
    // The viewport is worked out again on each draw, from the output size in pixels, so a resize
    // shows at the next present.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const Viewport view = viewport(width, height);
    switch (mode_) {
        case ScaleMode::NEAREST:
        case ScaleMode::INTEGER:
            draw_direct(picture, texture, view, width, height);
            return;
        case ScaleMode::SHARP:
            draw_staged(picture, texture, view, whole_factors_within(view), false, width, height);
            return;
        case ScaleMode::CRT: {
            // A line of its own for the dark line, and one factor less across for softness.
            const WholeFactors sharp = whole_factors_within(view);
            // If the sharp factors are 4x5, the stage is 3x5, which is 960x1000. At 1x1 it becomes
            // 1x2, so every line still has a row of its own for darkening.
            draw_staged(picture, texture, view,
                        WholeFactors{std::max(1, sharp.x - 1), std::max(2, sharp.y)}, true, width,
                        height);
            return;
        }
    }
}

void PictureScaler::draw_direct(const uint32_t* picture, SDL_Texture* texture, const Viewport& view,
                                int width, int height) {
    // The pitch is one row of 320 32-bit pixels.
    SDL_UpdateTexture(texture, nullptr, picture, SCREEN_WIDTH * sizeof(uint32_t));
    clear_around(view, width, height);
    const SDL_Rect target{view.x, view.y, view.w, view.h};
    SDL_RenderCopy(renderer_, texture, nullptr, &target);
}

void PictureScaler::draw_staged(const uint32_t* picture, SDL_Texture* texture, const Viewport& view,
                                WholeFactors stage_factors, bool scan_lines, int width,
                                int height) {
    if (resample_into_pixels(picture, view, stage_factors, scan_lines, width, height)) {
        return;
    }
    SDL_Texture* stage = stage_for(stage_factors);
    // A stage that cannot be made or targeted ends SHARP or CRT for good, but this frame is still
    // drawn, nearest.
    if (stage == nullptr || SDL_SetRenderTarget(renderer_, stage) != 0) {
        fall_back(SDL_GetError());
        draw_direct(picture, texture, view, width, height);
        return;
    }
    SDL_UpdateTexture(texture, nullptr, picture, SCREEN_WIDTH * sizeof(uint32_t));
    // No target rectangle is given, so the picture is stretched over the whole stage by the
    // stage's factors.
    SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
    if (scan_lines) {
        draw_scan_lines();
    }
    // The target goes back to the window before clearing; a clear made earlier would blacken the
    // stage instead.
    SDL_SetRenderTarget(renderer_, nullptr);
    clear_around(view, width, height);
    const SDL_Rect target{view.x, view.y, view.w, view.h};
    SDL_RenderCopy(renderer_, stage, nullptr, &target);
}

SDL_Texture* PictureScaler::stage_for(WholeFactors factors) {
    // The stage is kept between frames and made again only when the factors change, as after a
    // resize.
    if (stage_ != nullptr && factors == stage_factors_) {
        return stage_;
    }
    if (stage_ != nullptr) {
        SDL_DestroyTexture(stage_);
    }
    stage_factors_ = factors;
    stage_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                               SCREEN_WIDTH * factors.x, SCREEN_HEIGHT * factors.y);
    if (stage_ == nullptr) {
        return nullptr;
    }
    // Linear filtering smooths only the last step, from the whole-factor stage to the viewport.
    // With no blending, the copy replaces whatever is behind it.
    SDL_SetTextureScaleMode(stage_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(stage_, SDL_BLENDMODE_NONE);
    const int dark = scan_line_rows(factors.y);
    scan_lines_.clear();
    for (int line = 0; line < SCREEN_HEIGHT; ++line) {
        scan_lines_.push_back(
            SDL_Rect{0, (line + 1) * factors.y - dark, SCREEN_WIDTH * factors.x, dark});
    }
    return stage_;
}

bool PictureScaler::resample_into_pixels(const uint32_t* picture, const Viewport& view,
                                         WholeFactors stage_factors, bool scan_lines, int width,
                                         int height) {
    // Works only when the surface matches the output size and the viewport lies wholly inside it;
    // otherwise the texture path draws.
    if (pixels_ == nullptr || width != pixels_->w || height != pixels_->h || view.x < 0 ||
        view.y < 0 || view.x + view.w > width || view.y + view.h > height) {
        return false;
    }
    clear_around(view, width, height);
    // The black goes on first, and the renderer may hold it back until the picture is shown.
    SDL_RenderFlush(renderer_);
    // An empty viewport still counts as drawn, since the black already covers the output.
    if (view.w <= 0 || view.h <= 0) {
        return true;
    }
    // A surface that cannot be locked sends only this frame to the stage path.
    if (SDL_LockSurface(pixels_) != 0) {
        return false;
    }
    resampler_.prepare(view.w, view.h, stage_factors,
                       scan_lines ? scan_line_rows(stage_factors.y) : 0);
    const auto pitch = static_cast<size_t>(pixels_->pitch);
    // The origin is the viewport's top-left pixel; the resampler writes rows `pitch` bytes apart.
    uint8_t* const origin = static_cast<uint8_t*>(pixels_->pixels) +
                            static_cast<size_t>(view.y) * pitch +
                            static_cast<size_t>(view.x) * sizeof(uint32_t);
    resampler_.scale(picture, reinterpret_cast<uint32_t*>(origin), pitch);
    SDL_UnlockSurface(pixels_);
    return true;
}

void PictureScaler::draw_scan_lines() {
    // Blending lets SCAN_LINE_SHADE's alpha darken the rows rather than paint them black. The
    // blend mode is reset afterwards, so later clears and copies overwrite.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SCAN_LINE_SHADE);
    SDL_RenderFillRects(renderer_, scan_lines_.data(), static_cast<int>(scan_lines_.size()));
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

void PictureScaler::clear_around(const Viewport& view, int width, int height) {
    // The whole output is cleared only when the viewport leaves a border; a viewport covering
    // everything is fully overdrawn by the copy.
    if (view.x > 0 || view.y > 0 || view.w < width || view.h < height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
}

}  // namespace qivo
