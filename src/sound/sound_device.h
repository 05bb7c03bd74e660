// The sound device: brought into service once per run through the kit's detection, its digital
// and timer systems and the digital driver, and released at the very end.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/sound_kit.h"

namespace qivo {

inline constexpr uint32_t DETECT_DRIVER_ID = 0xE000;
inline constexpr uint32_t SOUND_DMA_BYTES = 1764;
inline constexpr uint32_t TIMER_KEEP_TICK = 0xFF00;  // leave the 18.2 Hz system tick as it is
inline constexpr uint32_t SERVICE_RATE = 120;        // driver service calls a second

class SoundDevice {
public:
    SoundDevice(SoundKit& kit, Console& console) : kit_(kit), console_(console) {}
    // A device still in service when its owner goes is released, so that no timer event is
    // left calling into a driver nobody will unload.
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Finds the card, starts the kit and the driver at 22050 samples a second and has the
    // driver serviced 120 times a second. On failure prints "\nError: <kit text>" on standard
    // output, names the failing step on standard error, releases what it had started, in
    // reverse order, and returns false. Prints nothing on success.
    bool setup_sound();

    // Releases the device: the service event leaves the timer first, then the timer, the
    // driver and the digital system. Does nothing when the device is not set up.
    void shutdown_sound();

    bool is_set_up() const { return set_up_; }
    uint32_t driver_handle() const { return driver_handle_; }

private:
    void report(const char* step, KitError code);

    SoundKit& kit_;
    Console& console_;
    bool set_up_ = false;
    uint32_t driver_handle_ = 0;
    uint32_t service_event_ = 0;
};

}  // namespace qivo
