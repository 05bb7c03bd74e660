// The VGA in a window: screen memory and a 6-bit DAC that the drawing code writes, shown at the
// emulated retrace of a 70 Hz display (from the monotonic clock) whenever something changed.
//
// The picture reaches the window from the foreground's own polling calls: this input_status and
// the keyboard and mouse polls, which all call service(). The first of them after a retrace has
// begun shows the screen if it or the DAC changed since the last showing (or the window needs
// drawing again); nothing is drawn between retraces, so the drawing code is never caught halfway
// more often than on the hardware.
//
// The polls' rests happen here too (rest_if_idle): a poll whose loop found nothing to do sleeps
// until a sound completion is heard, input comes, or, while a changed picture waits, the next
// retrace; at that retrace it shows the picture and sleeps on without troubling the loop.
//
// A program that waits for the retrace by spinning on input_status is let rest: once it has spun
// for SPIN_BEFORE_REST with the bit clear, the call sleeps until WAKE_BEFORE_RETRACE ahead of the
// next retrace, so the bit is seen to rise as it would be.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/sdl_display.h"
#include "platform/vga.h"

namespace qivo {

class SdlVga : public Vga, public DisplayService {
public:
    static constexpr HostNanos PUMP_INTERVAL = 1'000'000;
    static constexpr HostNanos SPIN_BEFORE_REST = 200'000;
    static constexpr HostNanos WAKE_BEFORE_RETRACE = 300'000;
    static constexpr HostNanos SPIN_GAP = 50'000;  // calls further apart are not one spin

    // How a rest sleeps: from `now` to `deadline` (IdlePacer::NEVER: until woken), ended early as
    // IdlePacer::wait is. False when it cannot sleep at all (a test's clock with nothing to move
    // to), which ends the rest. By default, the pacer's own.
    using HostWait = std::function<bool(HostNanos now, HostNanos deadline, uint64_t seen)>;

    SdlVga(SdlDisplay& display, IdlePacer& pacer, HostClock clock = monotonic_nanos,
           HostWait wait = {});

    // 0x13 makes (on first use) and shows the window, 3 hides it; both clear screen memory.
    void set_mode(uint8_t mode) override;
    uint8_t mode() const override { return mode_; }
    uint8_t* screen() override { return screen_.data(); }
    void dac_write_index(uint8_t index) override;
    void dac_write_data(uint8_t value) override;
    void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) override;
    uint8_t input_status() override;

    void service(bool pump_now = false) override;
    void rest_if_idle(uint64_t& seen) override;

    const std::array<uint8_t, 768>& dac() const { return dac_; }

private:
    void service_at(HostNanos now, bool pump_now);
    void present_if_due(HostNanos now);
    bool picture_waiting() const;
    // The start of the next retrace while a changed picture waits for it; NEVER otherwise.
    HostNanos picture_due(HostNanos now) const;

    SdlDisplay& display_;
    IdlePacer& pacer_;
    HostClock clock_;
    HostWait wait_;
    HostNanos epoch_;
    uint8_t mode_ = VIDEO_MODE_TEXT;
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> shown_;  // the screen as last presented
    std::array<uint8_t, 768> dac_{};
    uint16_t dac_index_ = 0;  // entry * 3 + component
    bool dac_changed_ = true;
    int64_t presented_frame_ = -1;
    HostNanos last_pump_ = 0;
    bool pumped_ = false;
    HostNanos spin_start_ = 0;
    HostNanos last_status_call_ = 0;
};

}  // namespace qivo
