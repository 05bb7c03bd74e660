// Interrupts on the host. "Interrupt time" is the sound kit's audio callback and its timer
// thread; both run only while holding this machine's interrupt line, a recursive mutex, which
// the foreground takes to hold interrupts off. So a completion routine never runs while the
// foreground has interrupts disabled, and the foreground never sees it half done.
//
// One lock rather than SDL_LockAudioDevice: the timer thread must be held off as well, and the
// line has to exist before and after the audio device is open. The audio callback takes the line
// inside SDL's own device lock, so nothing may call into SDL's audio functions while holding
// interrupts off (the kit never does; the player opens and closes the device with them on).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/interrupts.h"

namespace qivo {

class HostInterrupts : public Interrupts {
public:
    void disable() override;
    // Ends one disable() of this thread; an enable() without one is ignored, as a stray STI
    // on an already enabled machine is harmless.
    void enable() override;

    // What interrupt time holds while it runs.
    std::recursive_mutex& line() { return line_; }

private:
    std::recursive_mutex line_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // touched only by the owner, under the line
};

}  // namespace qivo
