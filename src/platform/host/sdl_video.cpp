#include "platform/host/sdl_video.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/host/break_signals.h"
#include "platform/host/idle_pacer.h"
#include "platform/host/vga_timing.h"

namespace qivo {

SdlVga::SdlVga(SdlDisplay& display, IdlePacer& pacer, HostClock clock, HostWait wait)
    : display_(display),
      pacer_(pacer),
      clock_(std::move(clock)),
      wait_(std::move(wait)),
      epoch_(clock_()),
      screen_(SCREEN_BYTES, 0),
      shown_(SCREEN_BYTES, 0) {
    if (!wait_) {
        wait_ = [this](HostNanos now, HostNanos deadline, uint64_t seen) {
            pacer_.wait(now, deadline, seen);
            return true;
        };
    }
}

void SdlVga::set_mode(uint8_t mode) {
    mode_ = mode;
    // A mode set clears screen memory, as the BIOS does.
    std::fill(screen_.begin(), screen_.end(), 0);
    if (mode == VIDEO_MODE_GRAPHICS) {
        display_.open();
        display_.set_visible(true);
        // Show the cleared screen at the next retrace even if it equals the last one shown.
        dac_changed_ = true;
    } else {
        display_.set_visible(false);
    }
    pacer_.note_activity();
}

void SdlVga::dac_write_index(uint8_t index) {
    dac_index_ = static_cast<uint16_t>(index * 3);
}

void SdlVga::dac_write_data(uint8_t value) {
    dac_[dac_index_] = value & 0x3F;
    dac_index_ = static_cast<uint16_t>((dac_index_ + 1) % dac_.size());
    dac_changed_ = true;
    pacer_.note_activity();
}

void SdlVga::read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = dac_[index * 3];
    green = dac_[index * 3 + 1];
    blue = dac_[index * 3 + 2];
}

void SdlVga::service(bool pump_now) {
    service_at(clock_(), pump_now);
}

void SdlVga::service_at(HostNanos now, bool pump_now) {
    // Shown first and then pumped, so that the last the window system hears of us before a
    // sleep is the pump, which takes in every event it has sent.
    present_if_due(now);
    if (pump_now || !pumped_ || now - last_pump_ >= PUMP_INTERVAL) {
        pumped_ = true;
        last_pump_ = now;
        display_.pump();
    }
}

void SdlVga::present_if_due(HostNanos now) {
    const int64_t frame = retrace_phase(now - epoch_).frame;
    if (frame == presented_frame_) {
        return;
    }
    presented_frame_ = frame;
    if (mode_ != VIDEO_MODE_GRAPHICS || !display_.visible()) {
        return;
    }
    if (!picture_waiting()) {
        return;
    }
    display_.present(screen_.data(), dac_);
    std::memcpy(shown_.data(), screen_.data(), SCREEN_BYTES);
    dac_changed_ = false;
}

bool SdlVga::picture_waiting() const {
    // Comparing the whole screen costs about as much as copying it once, and is done at most
    // once a retrace and once a sleep: far less than drawing an unchanged picture again.
    return dac_changed_ || display_.needs_redraw() ||
           std::memcmp(screen_.data(), shown_.data(), SCREEN_BYTES) != 0;
}

HostNanos SdlVga::picture_due(HostNanos now) const {
    if (mode_ != VIDEO_MODE_GRAPHICS || !display_.visible() || !picture_waiting()) {
        return IdlePacer::NEVER;
    }
    return now + retrace_phase(now - epoch_).until_next;
}

void SdlVga::rest_if_idle(uint64_t& seen) {
    if (pacer_.activity() != seen) {
        seen = pacer_.activity();
        return;
    }
    // `seen` stays as it is when the loop is woken, so that the poll after the pass that answers
    // the wake does not rest either: that next pass reads ahead into the room the answer made.
    HostNanos now = clock_();
    for (;;) {
        service_at(now, true);
        // A break signal is the console's to turn into Esc.
        if (pacer_.take_due(now) || pacer_.activity() != seen || break_signal() != 0) {
            return;
        }
        HostNanos deadline = std::min(pacer_.due(), picture_due(now));
        if (display_.input_unwatched() || display_.drop_waiting()) {
            deadline = std::min(deadline, now + retrace_phase(now - epoch_).until_next);
        }
        if (!wait_(now, deadline, seen)) {
            return;
        }
        now = clock_();
    }
}

uint8_t SdlVga::input_status() {
    HostNanos now = clock_();
    service_at(now, false);
    RetracePhase phase = retrace_phase(now - epoch_);
    if (now - last_status_call_ > SPIN_GAP) {
        spin_start_ = now;
    }
    if (!phase.in_retrace && now - spin_start_ >= SPIN_BEFORE_REST &&
        phase.until_next > WAKE_BEFORE_RETRACE) {
        // Nothing else can be answered while a picture waits for the retrace to draw itself.
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(phase.until_next - WAKE_BEFORE_RETRACE));
        now = clock_();
        phase = retrace_phase(now - epoch_);
    }
    last_status_call_ = now;
    return phase.in_retrace ? INPUT_STATUS_RETRACE : 0;
}

}  // namespace qivo
