#include "platform/host/sdl_session.h"

#include <SDL.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qivo {

void host_warning(std::string_view text) {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

bool is_unseen_driver(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

}  // namespace

SdlSession::SdlSession() {
    // Ctrl+C in the terminal is the program's own business (break_signals.h): SDL would turn
    // it into a quit event that only a polling loop ever sees, and not the speed test or the
    // wait for the setup program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click into the window that is not yet focused presses a button like any other click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Closing the window presses Esc; the player decides when to end.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

SdlSession::~SdlSession() {
    if (video_ != State::UNTRIED || audio_ != State::UNTRIED) {
        SDL_Quit();
    }
}

bool SdlSession::start_video() {
    if (video_ != State::UNTRIED) {
        return video_ == State::STARTED;
    }
    video_ = State::FAILED;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        video_ = State::STARTED;
        const char* driver = SDL_GetCurrentVideoDriver();
        unseen_ = is_unseen_driver(driver);
        // Asked for by name, an unseen driver needs no word; found by SDL for want of a
        // display, it does.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (unseen_ && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
            host_warning(std::string("no display found; the picture goes to SDL's ") + driver +
                         " video driver and is not shown");
        }
        return true;
    }
    const std::string reason = SDL_GetError();
    for (const char* fallback : {"offscreen", "dummy"}) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, fallback, SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            video_ = State::STARTED;
            unseen_ = true;
            host_warning("no display could be opened (" + reason + "); the picture goes to SDL's " +
                         fallback + " video driver and is not shown");
            return true;
        }
    }
    host_warning("no video driver could be started (" + reason + "); playing without a picture");
    return false;
}

bool SdlSession::start_audio() {
    if (audio_ != State::UNTRIED) {
        return audio_ == State::STARTED;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        audio_ = State::STARTED;
        return true;
    }
    audio_ = State::FAILED;
    audio_reason_ = SDL_GetError();
    return false;
}

}  // namespace qivo
