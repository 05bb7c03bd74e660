#include "platform/host/sdl_video.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/host/idle_pacer.h"
#include "platform/host/vga_timing.h"

namespace qivo {

SdlVga::SdlVga(SdlDisplay& display, IdlePacer& pacer, HostClock clock)
    : display_(display),
      pacer_(pacer),
      clock_(std::move(clock)),
      epoch_(clock_()),
      screen_(SCREEN_BYTES, 0),
      shown_(SCREEN_BYTES, 0) {}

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
    const HostNanos now = clock_();
    if (pump_now || !pumped_ || now - last_pump_ >= PUMP_INTERVAL) {
        pumped_ = true;
        last_pump_ = now;
        display_.pump();
    }
    present_if_due(now);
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
    return dac_changed_ || display_.needs_redraw() ||
           std::memcmp(screen_.data(), shown_.data(), SCREEN_BYTES) != 0;
}

std::chrono::nanoseconds SdlVga::rest_before_picture(std::chrono::nanoseconds limit) {
    if (mode_ != VIDEO_MODE_GRAPHICS || !display_.visible() || !picture_waiting()) {
        return limit;
    }
    const HostNanos until = retrace_phase(clock_() - epoch_).until_next;
    return std::min(limit, std::chrono::nanoseconds(until));
}

uint8_t SdlVga::input_status() {
    service();
    HostNanos now = clock_();
    RetracePhase phase = retrace_phase(now - epoch_);
    if (now - last_status_call_ > SPIN_GAP) {
        spin_start_ = now;
    }
    if (!phase.in_retrace && now - spin_start_ >= SPIN_BEFORE_REST &&
        phase.until_next > WAKE_BEFORE_RETRACE) {
        const HostNanos rest =
            std::min<HostNanos>(phase.until_next - WAKE_BEFORE_RETRACE,
                                std::chrono::nanoseconds(IdlePacer::SHORT_REST).count());
        pacer_.rest_for(std::chrono::nanoseconds(rest));
        now = clock_();
        phase = retrace_phase(now - epoch_);
    }
    last_status_call_ = now;
    return phase.in_retrace ? INPUT_STATUS_RETRACE : 0;
}

}  // namespace qivo
