// The simulated VGA: screen memory and a 6-bit DAC, a retrace at 70 Hz of virtual time, and,
// when asked, a record of what the monitor showed at each retrace where something had changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/sim_costs.h"
#include "platform/vga.h"

namespace qivo {

using Palette = std::array<uint8_t, 768>;

struct ShownPicture {
    Nanos when;
    std::vector<uint8_t> screen;  // 64000 palette indices
    Palette dac;                  // 6-bit entries
};

class SimVga : public Vga, private SimClock::Source {
public:
    static constexpr Nanos RETRACE_PERIOD = NANOS_PER_SECOND / 70;
    static constexpr Nanos RETRACE_LENGTH = 500'000;

    SimVga(SimClock& clock, const SimCosts& costs);

    void set_mode(uint8_t mode) override;
    uint8_t mode() const override { return mode_; }
    uint8_t* screen() override { return screen_.data(); }
    void dac_write_index(uint8_t index) override;
    void dac_write_data(uint8_t value) override;
    void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) override;
    uint8_t input_status() override;

    const Palette& dac() const { return dac_; }
    const std::vector<uint8_t>& screen_bytes() const { return screen_; }
    std::vector<uint8_t> screen_copy() const { return screen_; }
    std::vector<uint8_t> mode_changes() const { return mode_log_; }
    uint32_t dac_writes() const { return dac_writes_; }

    // Keeps a copy of screen and DAC at every retrace whose picture differs from the last kept,
    // and of the last picture when the graphics mode is left.
    void record_shown(bool on) { recording_ = on; }
    const std::vector<ShownPicture>& shown() const { return shown_; }

private:
    Nanos next_due() const override { return next_retrace_; }
    void fire(Nanos now) override;
    void keep_shown(Nanos now);

    SimClock& clock_;
    const SimCosts& costs_;
    uint8_t mode_ = VIDEO_MODE_TEXT;
    std::vector<uint8_t> mode_log_;
    std::vector<uint8_t> screen_;
    Palette dac_{};
    uint16_t dac_index_ = 0;  // entry * 3 + component
    uint32_t dac_writes_ = 0;
    bool recording_ = false;
    Nanos next_retrace_ = 0;
    std::vector<ShownPicture> shown_;
};

}  // namespace qivo
