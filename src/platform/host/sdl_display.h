// The host's window: it shows the VGA screen through the DAC, and its events are the keyboard
// and the mouse. Everything here runs in the foreground, from the player's own polling calls;
// there is no render thread.
//
// The window is made at the first graphics mode set, hidden for the text mode (the program's
// text goes to the terminal) and shown again for graphics. 320x200 is drawn centred in the
// picture's shape (4:3 with aspect correction, as on a VGA monitor) in the user's ScaleMode
// (see sdl_scaler.h), the rest black; the window can be resized freely; Alt+Enter and F11 toggle
// full screen; M mutes the sound; F12 writes a PNG of the window as it looks (see
// screenshot_writer.h); closing the window presses Esc. The keys that the window takes for
// itself do not reach the program.
//
// A file dropped on the window (a movie or a play list) ends the run as Esc does: Esc is pressed,
// and pressed again while the run goes on and no key waits, as the player drops keys typed
// ahead of the one it reads. The window stays shown through the text mode that ends the run,
// until the program takes the file for its next run (take_dropped_file).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/scale_mode.h"
#include "platform/host/screenshot_writer.h"
#include "platform/host/sdl_keyboard.h"
#include "platform/host/sdl_scaler.h"
#include "platform/host/window_geometry.h"

namespace qivo {

class SdlSession;
class IdlePacer;
class OutputGain;

// What every polling call of the host's devices does first: handle the window's events and, at
// each retrace, show what changed; and where a poll whose loop found nothing to do sleeps.
class DisplayService {
public:
    virtual ~DisplayService() = default;
    // `pump_now` handles events even if they were handled less than a millisecond ago.
    virtual void service(bool pump_now = false) = 0;
    // Sleeps until the loop has something to answer, unless the activity moved from `seen`
    // since this poll's last call (then only notes it). See IdlePacer.
    virtual void rest_if_idle(uint64_t& seen) = 0;
};

struct DisplayOptions {
    bool aspect_correction = true;
    const char* title = "QIVO";
    // The window's first size in pixels; 0 picks a multiple of the picture that fits the desktop.
    int width = 0;
    int height = 0;
    ScaleMode scale = ScaleMode::SHARP;
    bool fullscreen = false;  // desktop-sized from the start
};

// The mouse as the window sees it.
struct PointerState {
    int x = 0;  // window coordinates
    int y = 0;
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    uint16_t pressed = 0;  // buttons that went down since the driver last took them
    uint64_t motions = 0;  // counts moves, so that a position set by the program holds until one
};

class SdlDisplay {
public:
    // How often Esc is pressed again while a dropped file waits for the run to end.
    static constexpr Uint64 DROP_ESC_REPEAT_MS = 250;

    // M switches `gain`'s mute, when one is given.
    SdlDisplay(SdlSession& sdl, IdlePacer& pacer, DisplayOptions options = {},
               OutputGain* gain = nullptr);
    ~SdlDisplay();
    SdlDisplay(const SdlDisplay&) = delete;
    SdlDisplay& operator=(const SdlDisplay&) = delete;

    // Makes the window (hidden) on first use; false when no window can exist, and the machine
    // goes on without a picture.
    bool open();
    bool has_window() const { return window_ != nullptr; }
    void set_visible(bool visible);
    bool visible() const { return visible_; }

    // Handles the pending events: keys into the buffer, the mouse into pointer(), window changes.
    void pump();

    // Draws the screen (palette indices) through the DAC (6-bit entries) and shows it.
    void present(const uint8_t* screen, const std::array<uint8_t, 768>& dac);
    // The window was resized, exposed or switched to full screen since the last present.
    bool needs_redraw() const { return needs_redraw_; }
    // A window whose input cannot end a sleep (its driver offers no connection to watch):
    // rests then end at each retrace, so that keys are still seen within one.
    bool input_unwatched() const { return input_unwatched_; }
    // A dropped file waits for the run to end: rests end at each retrace too, so that Esc is
    // pressed again in time when the player dropped the last one.
    bool drop_waiting() const { return dropped_.has_value(); }

    KeyBuffer& keys() { return keys_; }
    const PointerState& pointer() const { return pointer_; }
    // The buttons pressed since the last call; a click shorter than one poll is not lost.
    uint16_t take_presses() {
        const uint16_t pressed = pointer_.pressed;
        pointer_.pressed = 0;
        return pressed;
    }
    // Where the picture lies, in window coordinates (the mouse's).
    Viewport window_viewport() const;

    SDL_Window* window() const { return window_; }
    // The last picture shown, 320x200 as 0xRRGGBB, and how many were shown.
    const std::vector<uint32_t>& last_frame() const { return frame_; }
    uint64_t presents() const { return presents_; }

    // The file dropped on the window during the run, as a host path; then it is forgotten, and
    // so are the keys still waiting, for a new run.
    std::optional<std::filesystem::path> take_dropped_file();

private:
    void handle(const SDL_Event& event);
    void accept_drop(const char* path);
    void capture_screenshot();
    void handle_window_event(const SDL_WindowEvent& event);
    void toggle_fullscreen();
    bool make_renderer();
    // Replaces SDL's software renderer of the window by one on the window's own surface (by
    // SDL's again where that cannot be made).
    void draw_into_window_surface();
    // The picture's texture and the scaler, for the renderer made.
    bool make_pictures();
    // Where the renderer draws into the window's surface: makes it again for the surface the
    // window has now; false when nothing can draw.
    bool follow_window_surface();
    void watch_input();
    // SDL's event filter: an event pushed by another thread wakes a sleeping poll.
    static int SDLCALL filter_event(void* display, SDL_Event* event);

    SdlSession& sdl_;
    IdlePacer& pacer_;
    DisplayOptions options_;
    OutputGain* gain_;
    bool open_tried_ = false;
    bool visible_ = false;
    bool needs_redraw_ = false;
    bool input_unwatched_ = false;
    bool filtering_events_ = false;
    std::thread::id foreground_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The window's surface, where the renderer is a software one made for it (else null), and
    // its size then.
    SDL_Surface* window_surface_ = nullptr;
    std::pair<int, int> surface_size_;
    std::unique_ptr<PictureScaler> scaler_;
    KeyBuffer keys_;
    PointerState pointer_;
    std::vector<uint32_t> frame_;
    uint64_t presents_ = 0;
    std::optional<std::filesystem::path> dropped_;
    Uint64 drop_esc_at_ = 0;
    bool screenshot_wanted_ = false;
    ScreenshotWriter screenshots_;
};

}  // namespace qivo
