// The simulated mouse driver: the test moves it and holds its buttons.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/mouse.h"
#include "platform/sim/sim_costs.h"

namespace qivo {

class SimMouse : public MouseDriver {
public:
    // Uses the machine's clock and costs; only reset and read charge time.
    SimMouse(SimClock& clock, const SimCosts& costs) : clock_(clock), costs_(costs) {}

    uint16_t reset() override {
        clock_.advance(costs_.call);
        resets_++;
        // Reports 0xFFFF when present and 0 when not; every call counts toward resets().
        return present ? 0xFFFF : 0;
    }
    void read(uint16_t& buttons, uint16_t& column, uint16_t& line) override {
        clock_.advance(costs_.call);
        buttons = buttons_;
        // The stored position is not clamped when set, only when read. Moving to 700 reads as 639
        // under the default range, and widening the range later shows 700.
        column = std::clamp(column_, column_min_, column_max_);
        line = std::clamp(line_, line_min_, line_max_);
    }
    // Costs no virtual time, unlike reset and read.
    void set_position(uint16_t column, uint16_t line) override {
        column_ = column;
        line_ = line;
    }
    void set_column_range(uint16_t minimum, uint16_t maximum) override {
        column_min_ = minimum;
        column_max_ = maximum;
    }
    void set_line_range(uint16_t minimum, uint16_t maximum) override {
        line_min_ = minimum;
        line_max_ = maximum;
    }
    void set_motion_ratio(uint16_t horizontal, uint16_t vertical) override {
        ratio_h_ = horizontal;
        // The ratios are kept only for ratio_h and ratio_v to report.
        ratio_v_ = vertical;
    }

    // The test's hand on the mouse, in the driver's coordinates (columns 0..639).
    void move(uint16_t column, uint16_t line) { set_position(column, line); }
    // read reports these buttons exactly as held until the next hold.
    void hold(uint16_t buttons) { buttons_ = buttons; }

    bool present = true;
    int resets() const { return resets_; }
    uint16_t column_max() const { return column_max_; }
    uint16_t line_max() const { return line_max_; }
    uint16_t ratio_h() const { return ratio_h_; }
    uint16_t ratio_v() const { return ratio_v_; }

private:
    SimClock& clock_;
    const SimCosts& costs_;
    uint16_t buttons_ = 0, column_ = 0, line_ = 0;
    uint16_t column_min_ = 0, column_max_ = 639, line_min_ = 0, line_max_ = 199;
    uint16_t ratio_h_ = 8, ratio_v_ = 16;
    int resets_ = 0;
};

}  // namespace qivo
