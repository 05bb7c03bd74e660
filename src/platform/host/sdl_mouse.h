// The mouse driver over the window's mouse. The host pointer is absolute: its place in the
// picture, whatever the window's size and borders, is the driver's position (columns 0..639,
// lines 0..199), held inside the ranges the program set. A position the program sets holds
// until the mouse next moves. A click shorter than the time between two reads is still seen:
// the button reads as held once. The motion ratio is accepted and kept; with an absolute pointer
// there are no mickeys for it to scale.
#pragma once

#include <cstdint>

#include "platform/mouse.h"

namespace qivo {

class SdlDisplay;
class DisplayService;
class IdlePacer;

class SdlMouse : public MouseDriver {
public:
    SdlMouse(SdlDisplay& display, DisplayService& service, IdlePacer& pacer);

    // Nonzero (0xFFFF) when there is a window for a mouse to point into; sets the driver's
    // defaults as function 0x00 does: full ranges, pointer in the middle.
    uint16_t reset() override;
    void read(uint16_t& buttons, uint16_t& column, uint16_t& line) override;
    void set_position(uint16_t column, uint16_t line) override;
    void set_column_range(uint16_t minimum, uint16_t maximum) override;
    void set_line_range(uint16_t minimum, uint16_t maximum) override;
    void set_motion_ratio(uint16_t horizontal, uint16_t vertical) override;

    uint16_t ratio_horizontal() const { return ratio_h_; }
    uint16_t ratio_vertical() const { return ratio_v_; }

private:
    void clamp_position();

    SdlDisplay& display_;
    DisplayService& service_;
    IdlePacer& pacer_;
    bool present_ = false;
    uint16_t column_ = 320, line_ = 100;
    uint16_t column_min_ = 0, column_max_ = 639, line_min_ = 0, line_max_ = 199;
    uint16_t ratio_h_ = 8, ratio_v_ = 16;
    uint64_t motions_seen_ = 0;
    uint64_t keyboard_polls_seen_ = 0;
    uint64_t seen_activity_ = 0;
};

}  // namespace qivo
