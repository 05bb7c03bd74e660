#include "platform/host/sdl_display.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host/idle_pacer.h"
#include "platform/host/output_gain.h"
#include "platform/host/sdl_session.h"
#include "platform/host/vga_timing.h"
#include "platform/vga.h"

namespace qivo {

namespace {

uint16_t button_bit(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

SdlDisplay::SdlDisplay(SdlSession& sdl, IdlePacer& pacer, DisplayOptions options, OutputGain* gain)
    : sdl_(sdl), pacer_(pacer), options_(options), gain_(gain) {}

SdlDisplay::~SdlDisplay() {
    scaler_.reset();
    pacer_.set_input_fd(-1);
    if (filtering_events_) {
        SDL_SetEventFilter(nullptr, nullptr);
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
    }
}

bool SdlDisplay::open() {
    if (open_tried_) {
        return has_window();
    }
    open_tried_ = true;
    if (!sdl_.start_video()) {
        return false;
    }
    const int shape_h = options_.aspect_correction ? 240 : SCREEN_HEIGHT;
    int width = options_.width;
    int height = options_.height;
    if (width <= 0 || height <= 0) {
        // The largest whole multiple of the picture that takes at most three quarters of the
        // desktop, at least 2 so that it is not postage-stamp sized on a small one.
        // Where nobody sees the window, the picture at its own size: scaling it up would be
        // work for no one.
        int scale = 2;
        SDL_DisplayMode desktop;
        if (sdl_.video_is_unseen()) {
            scale = 1;
        } else if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            scale = std::clamp(
                std::min(desktop.w * 3 / 4 / SCREEN_WIDTH, desktop.h * 3 / 4 / shape_h), 2, 4);
        }
        width = SCREEN_WIDTH * scale;
        height = shape_h * scale;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ = SDL_CreateWindow(options_.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, flags);
    if (window_ == nullptr) {
        host_warning(std::string("the window could not be made (") + SDL_GetError() +
                     "); playing without a picture");
        return false;
    }
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    // Keys are read by their place on the keyboard; an input method composing text would only
    // hold them back.
    SDL_StopTextInput();
    if (!make_renderer()) {
        host_warning(std::string("nothing can draw into the window (") + SDL_GetError() +
                     "); playing without a picture");
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    frame_.assign(SCREEN_BYTES, 0);
    watch_input();
    return true;
}

void SdlDisplay::watch_input() {
    foreground_ = std::this_thread::get_id();
    SDL_SetEventFilter(&SdlDisplay::filter_event, this);
    filtering_events_ = true;
    // Where nobody sees the window no input comes through it, and wakes alone end a sleep.
    if (sdl_.video_is_unseen()) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        pacer_.set_input_fd(ConnectionNumber(info.info.x11.display));
        return;
    }
    input_unwatched_ = true;
}

bool SdlDisplay::make_renderer() {
    // No vsync: presenting must never block the foreground; the emulated retrace paces it.
    // Where nobody sees the picture, software drawing spares the GL stack's threads and memory.
    if (sdl_.video_is_unseen()) {
        // And the window's own framebuffer, or SDL would back it with a GL renderer again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        return false;
    }
    SDL_RendererInfo info;
    if (!sdl_.video_is_unseen() && SDL_GetRendererInfo(renderer_, &info) == 0 &&
        (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        draw_into_window_surface();
    }
    return renderer_ != nullptr && make_pictures();
}

void SdlDisplay::draw_into_window_surface() {
    // The processor draws either way; drawing into the window's surface itself (shown with
    // SDL_UpdateWindowSurface) lets the smooth modes put the picture there directly, rather than
    // into a texture that the renderer then copies into the window. SDL's own renderer goes
    // first, and whatever of the window's it held with it.
    SDL_DestroyRenderer(renderer_);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    renderer_ = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        return;
    }
    window_surface_ = surface;
    surface_size_ = {surface->w, surface->h};
}

bool SdlDisplay::make_pictures() {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 SCREEN_WIDTH, SCREEN_HEIGHT);
    if (texture_ == nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        window_surface_ = nullptr;
        return false;
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // Where nobody sees the picture, the staged modes' softening in software is work for no
    // one: most of what playing costs there.
    const ScaleMode mode = sdl_.video_is_unseen() ? ScaleMode::NEAREST : options_.scale;
    scaler_ = std::make_unique<PictureScaler>(renderer_, mode, options_.aspect_correction,
                                              window_surface_);
    return true;
}

bool SdlDisplay::follow_window_surface() {
    if (window_surface_ == nullptr) {
        return renderer_ != nullptr;
    }
    // A new size gives the window a new surface (perhaps where the old one was), and the renderer
    // made for the old one goes with it.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == window_surface_ && surface != nullptr &&
        std::pair{surface->w, surface->h} == surface_size_) {
        return true;
    }
    scaler_.reset();
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    SDL_DestroyRenderer(renderer_);
    window_surface_ = surface;
    renderer_ = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer_ == nullptr || !make_pictures()) {
        window_surface_ = nullptr;
        host_warning(std::string("nothing can draw into the window any more (") + SDL_GetError() +
                     ")");
        return false;
    }
    surface_size_ = {surface->w, surface->h};
    return true;
}

int SDLCALL SdlDisplay::filter_event(void* display, SDL_Event* event) {
    // Events the foreground takes in itself are seen by the poll that pumps them.
    auto* self = static_cast<SdlDisplay*>(display);
    if (std::this_thread::get_id() == self->foreground_) {
        return 1;
    }
    // SDL filters an event before it queues it: one from another thread is queued here instead,
    // so that the poll the wake ends finds it there.
    SDL_PeepEvents(event, 1, SDL_ADDEVENT, 0, 0);
    self->pacer_.wake();
    return 0;
}

void SdlDisplay::set_visible(bool visible) {
    // The run that a dropped file ended leaves the window to the next run.
    if (window_ == nullptr || visible == visible_ || (!visible && dropped_)) {
        return;
    }
    visible_ = visible;
    if (visible) {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        // The program draws its own pointer, as under DOS.
        SDL_ShowCursor(SDL_DISABLE);
        needs_redraw_ = true;
    } else {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_HideWindow(window_);
    }
    pacer_.note_activity();
}

Viewport SdlDisplay::window_viewport() const {
    int width = 0;
    int height = 0;
    if (window_ == nullptr || scaler_ == nullptr) {
        return letterbox(width, height, options_.aspect_correction);
    }
    SDL_GetWindowSize(window_, &width, &height);
    int out_width = 0;
    int out_height = 0;
    SDL_GetRendererOutputSize(renderer_, &out_width, &out_height);
    if (out_width <= 0 || out_height <= 0) {
        return Viewport{};
    }
    // The scaler places the picture in the renderer's pixels, which a high-resolution display
    // has more of than the window has points.
    const Viewport view = scaler_->viewport(out_width, out_height);
    const auto to_window = [](int value, int window, int output) {
        return static_cast<int>(int64_t{value} * window / output);
    };
    return Viewport{to_window(view.x, width, out_width), to_window(view.y, height, out_height),
                    to_window(view.w, width, out_width), to_window(view.h, height, out_height)};
}

void SdlDisplay::pump() {
    if (!sdl_.video_started()) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        handle(event);
    }
    if (dropped_ && !keys_.waiting() && SDL_GetTicks64() - drop_esc_at_ >= DROP_ESC_REPEAT_MS) {
        keys_.push(ESC_KEY);
        drop_esc_at_ = SDL_GetTicks64();
    }
}

void SdlDisplay::accept_drop(const char* path) {
    const std::filesystem::path file(path);
    if (dropped_) {
        host_warning("one file at a time: " + file.string() + " is not played");
        return;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || access(file.c_str(), R_OK) != 0) {
        host_warning("cannot play " + file.string() + ": not a file that can be read");
        return;
    }
    dropped_ = std::filesystem::absolute(file, error);
    keys_.push_always(ESC_KEY);
    drop_esc_at_ = SDL_GetTicks64();
    pacer_.note_activity();
}

std::optional<std::filesystem::path> SdlDisplay::take_dropped_file() {
    std::optional<std::filesystem::path> dropped;
    dropped.swap(dropped_);
    if (dropped) {
        keys_ = KeyBuffer();
    }
    return dropped;
}

void SdlDisplay::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            pacer_.note_activity();
            const bool alt_enter =
                (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
                (key.mod & KMOD_ALT);
            if (alt_enter || key.scancode == SDL_SCANCODE_F11) {
                if (event.key.repeat == 0) {
                    toggle_fullscreen();
                }
                return;
            }
            if (key.scancode == SDL_SCANCODE_F12) {
                if (event.key.repeat == 0) {
                    // Taken as the next picture is drawn, which is at once.
                    screenshot_wanted_ = true;
                    needs_redraw_ = true;
                }
                return;
            }
            // M without Ctrl or Alt: the player has no use for the letter.
            if (key.scancode == SDL_SCANCODE_M && (key.mod & (KMOD_CTRL | KMOD_ALT)) == 0 &&
                gain_ != nullptr) {
                if (event.key.repeat == 0) {
                    gain_->toggle_mute();
                }
                return;
            }
            if (const auto dos = dos_key_for(key.scancode, key.mod)) {
                keys_.push(*dos);
            }
            return;
        }
        case SDL_MOUSEMOTION:
            pointer_.x = event.motion.x;
            pointer_.y = event.motion.y;
            ++pointer_.motions;
            pacer_.note_activity();
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const uint16_t bit = button_bit(event.button.button);
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                pointer_.buttons = static_cast<uint16_t>(pointer_.buttons | bit);
                pointer_.pressed = static_cast<uint16_t>(pointer_.pressed | bit);
            } else {
                pointer_.buttons = static_cast<uint16_t>(pointer_.buttons & ~bit);
            }
            if (event.button.x != pointer_.x || event.button.y != pointer_.y) {
                pointer_.x = event.button.x;
                pointer_.y = event.button.y;
                ++pointer_.motions;
            }
            pacer_.note_activity();
            return;
        }
        case SDL_WINDOWEVENT:
            handle_window_event(event.window);
            return;
        case SDL_DROPFILE:
            accept_drop(event.drop.file);
            SDL_free(event.drop.file);
            return;
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);
            return;
        case SDL_QUIT:
            // The desktop session is ending: leave as Esc would, and play nothing after.
            dropped_.reset();
            keys_.push_always(ESC_KEY);
            pacer_.note_activity();
            return;
        default:
            return;
    }
}

void SdlDisplay::handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            dropped_.reset();
            keys_.push_always(ESC_KEY);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // At once: the mouse is placed by the renderer's size.
            follow_window_surface();
            needs_redraw_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            needs_redraw_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A button let go outside the window is never reported to it.
            pointer_.buttons = 0;
            break;
        default:
            return;
    }
    pacer_.note_activity();
}

void SdlDisplay::toggle_fullscreen() {
    if (window_ == nullptr) {
        return;
    }
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                      SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    needs_redraw_ = true;
}

void SdlDisplay::present(const uint8_t* screen, const std::array<uint8_t, 768>& dac) {
    if (window_ == nullptr || !visible_ || !follow_window_surface()) {
        return;
    }
    std::array<uint32_t, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = uint32_t{dac_to_8bit(dac[i * 3])} << 16 |
                     uint32_t{dac_to_8bit(dac[i * 3 + 1])} << 8 | dac_to_8bit(dac[i * 3 + 2]);
    }
    // Unrolled: counting the pixels one by one cost as much as looking their colours up.
    uint32_t* const frame = frame_.data();
#pragma GCC unroll 8
    for (size_t i = 0; i < SCREEN_BYTES; ++i) {
        frame[i] = colours[screen[i]];
    }
    scaler_->draw(frame_.data(), texture_);
    if (screenshot_wanted_) {
        screenshot_wanted_ = false;
        capture_screenshot();
    }
    SDL_RenderPresent(renderer_);
    if (window_surface_ != nullptr) {
        SDL_UpdateWindowSurface(window_);
    }
    needs_redraw_ = false;
    ++presents_;
}

void SdlDisplay::capture_screenshot() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    if (width <= 0 || height <= 0) {
        return;
    }
    // Read before the picture is presented: after, the back buffer may hold anything.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) !=
        0) {
        host_warning(std::string("no screenshot written: the window cannot be read (") +
                     SDL_GetError() + ")");
        return;
    }
    screenshots_.write(std::move(rgb), width, height);
}

}  // namespace qivo
