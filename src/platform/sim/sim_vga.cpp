#include "platform/sim/sim_vga.h"

#include <algorithm>

namespace qivo {

SimVga::SimVga(SimClock& clock, const SimCosts& costs)
    : clock_(clock), costs_(costs), screen_(SCREEN_BYTES, 0) {
    clock_.add_observer(this);
}

void SimVga::set_mode(uint8_t mode) {
    clock_.advance(costs_.call);
    // The monitor showed the last picture until this moment, however short a time.
    keep_shown(clock_.now());
    mode_ = mode;
    mode_log_.push_back(mode);
    // A mode set clears screen memory, as the BIOS does.
    std::fill(screen_.begin(), screen_.end(), 0);
}

void SimVga::dac_write_index(uint8_t index) {
    clock_.advance(costs_.call);
    dac_index_ = static_cast<uint16_t>(index * 3);
}

void SimVga::dac_write_data(uint8_t value) {
    // The DAC keeps 6 bits per component.
    dac_[dac_index_] = value & 0x3F;
    dac_index_ = static_cast<uint16_t>((dac_index_ + 1) % 768);
    ++dac_writes_;
}

void SimVga::read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    clock_.advance(costs_.call);
    red = dac_[index * 3];
    green = dac_[index * 3 + 1];
    blue = dac_[index * 3 + 2];
}

uint8_t SimVga::input_status() {
    clock_.advance(costs_.call);
    return (clock_.now() % RETRACE_PERIOD) < RETRACE_LENGTH ? INPUT_STATUS_RETRACE : 0;
}

void SimVga::fire(Nanos now) {
    next_retrace_ = (now / RETRACE_PERIOD + 1) * RETRACE_PERIOD;
    keep_shown(now);
}

void SimVga::keep_shown(Nanos now) {
    if (!recording_ || mode_ != VIDEO_MODE_GRAPHICS) {
        return;
    }
    if (!shown_.empty() && shown_.back().screen == screen_ && shown_.back().dac == dac_) {
        return;
    }
    shown_.push_back(ShownPicture{now, screen_, dac_});
}

}  // namespace qivo
