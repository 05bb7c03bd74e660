#include "platform/host/sdl_mouse.h"

#include <algorithm>
#include <utility>

#include "platform/host/idle_pacer.h"
#include "platform/host/sdl_display.h"

namespace qivo {

SdlMouse::SdlMouse(SdlDisplay& display, DisplayService& service, IdlePacer& pacer)
    : display_(display), service_(service), pacer_(pacer) {}

uint16_t SdlMouse::reset() {
    present_ = display_.open();
    service_.service();
    column_min_ = 0;
    column_max_ = DRIVER_COLUMNS - 1;
    line_min_ = 0;
    line_max_ = DRIVER_LINES - 1;
    ratio_h_ = 8;
    ratio_v_ = 16;
    set_position(DRIVER_COLUMNS / 2, DRIVER_LINES / 2);
    return present_ ? 0xFFFF : 0;
}

void SdlMouse::read(uint16_t& buttons, uint16_t& column, uint16_t& line) {
    service_.service();
    // A loop that polls the keyboard rests there; one that polls only the mouse rests here.
    const uint64_t keyboard_polls = pacer_.keyboard_polls();
    if (keyboard_polls == keyboard_polls_seen_) {
        service_.rest_if_idle(seen_activity_);
    } else {
        seen_activity_ = pacer_.activity();
    }
    keyboard_polls_seen_ = keyboard_polls;

    const PointerState& pointer = display_.pointer();
    if (present_ && pointer.motions != motions_seen_) {
        motions_seen_ = pointer.motions;
        const DriverPoint point =
            window_to_driver(pointer.x, pointer.y, display_.window_viewport());
        column_ = point.column;
        line_ = point.line;
        clamp_position();
    }
    // A button pressed and let go between two reads is reported held once, as a DOS driver
    // would have seen it held for at least one report of the mouse.
    const uint16_t pressed = display_.take_presses();
    buttons = present_ ? static_cast<uint16_t>(pointer.buttons | pressed) : 0;
    column = column_;
    line = line_;
}

void SdlMouse::set_position(uint16_t column, uint16_t line) {
    column_ = column;
    line_ = line;
    clamp_position();
    motions_seen_ = display_.pointer().motions;
}

void SdlMouse::set_column_range(uint16_t minimum, uint16_t maximum) {
    if (minimum > maximum) {
        std::swap(minimum, maximum);
    }
    column_min_ = minimum;
    column_max_ = maximum;
    clamp_position();
}

void SdlMouse::set_line_range(uint16_t minimum, uint16_t maximum) {
    if (minimum > maximum) {
        std::swap(minimum, maximum);
    }
    line_min_ = minimum;
    line_max_ = maximum;
    clamp_position();
}

void SdlMouse::set_motion_ratio(uint16_t horizontal, uint16_t vertical) {
    ratio_h_ = horizontal;
    ratio_v_ = vertical;
}

void SdlMouse::clamp_position() {
    column_ = std::clamp(column_, column_min_, column_max_);
    line_ = std::clamp(line_, line_min_, line_max_);
}

}  // namespace qivo
