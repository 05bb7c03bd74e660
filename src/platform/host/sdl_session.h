// SDL for one host machine, started lazily: the video subsystem at the first graphics mode set,
// audio at the sound kit's detection. So the tools, `--help` and every text-only run need neither
// a display nor a sound device.
//
// When no display can be opened the picture goes to SDL's offscreen video driver (then its dummy
// one) with a line on standard error saying so; the run goes on unseen rather than ending in a
// bare SDL error. Only one session may exist at a time: SDL is process-wide.
#pragma once

#include <string>
#include <string_view>

namespace qivo {

// One line on standard error, prefixed with the program's name.
void host_warning(std::string_view text);

class SdlSession {
public:
    SdlSession();
    ~SdlSession();
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;

    // True when some video driver runs (a real display, or a fallback that shows nothing).
    bool start_video();
    bool video_started() const { return video_ == State::STARTED; }
    // True when the running video driver shows nothing to anyone (offscreen, dummy).
    bool video_is_unseen() const { return unseen_; }

    // SDL's audio subsystem; false when no audio driver starts (reason() says why).
    bool start_audio();
    const std::string& audio_reason() const { return audio_reason_; }

private:
    enum class State { UNTRIED, STARTED, FAILED };
    State video_ = State::UNTRIED;
    State audio_ = State::UNTRIED;
    bool unseen_ = false;
    std::string audio_reason_;
};

}  // namespace qivo
