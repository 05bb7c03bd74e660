/*
 * Keeps the driver's mouse state for the program on one side and the page's pointer events on the
 * other. The page's handlers call moved, pressed, released and released_all, which change the
 * position and button bits and tell the pacer; the program asks through read and the set_ methods.
 * After every change of position or range, clamp_position keeps the position inside the ranges the
 * program set. A press is latched in presses_ until the next read, so a click that ends between
 * two reads still shows once.
 */
#include "platform/web/web_mouse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/web/web_pacer.h"

namespace qivo {

WebMouse::WebMouse(WebPacer& pacer) : pacer_(pacer) {}

uint16_t WebMouse::reset() {
    column_min_ = 0;
    column_max_ = DRIVER_COLUMNS - 1;
    line_min_ = 0;
    line_max_ = DRIVER_LINES - 1;
    ratio_h_ = 8;
    ratio_v_ = 16;
    // The centre (320, 100) is clamped like any other position.
    set_position(DRIVER_COLUMNS / 2, DRIVER_LINES / 2);
    return 0xFFFF;
}

void WebMouse::read(uint16_t& buttons, uint16_t& column, uint16_t& line) {
    pacer_.service();
    // Example: a left press and release between two reads leave held_ at 0 and presses_ at 1, so
    // this read gives 1 and the next gives 0.
    buttons = static_cast<uint16_t>(held_ | presses_);
    presses_ = 0;
    column = column_;
    line = line_;
}

void WebMouse::set_position(uint16_t column, uint16_t line) {
    column_ = column;
    line_ = line;
    clamp_position();
}

void WebMouse::set_column_range(uint16_t minimum, uint16_t maximum) {
    // Reversed limits are swapped so that std::clamp always gets a minimum no greater than its
    // maximum.
    if (minimum > maximum) {
        std::swap(minimum, maximum);
    }
    column_min_ = minimum;
    column_max_ = maximum;
    clamp_position();
}

void WebMouse::set_line_range(uint16_t minimum, uint16_t maximum) {
    if (minimum > maximum) {
        std::swap(minimum, maximum);
    }
    line_min_ = minimum;
    line_max_ = maximum;
    clamp_position();
}

void WebMouse::set_motion_ratio(uint16_t horizontal, uint16_t vertical) {
    ratio_h_ = horizontal;
    ratio_v_ = vertical;
}

void WebMouse::moved(double across, double down) {
    // Example: across 0.5 gives floor(320) = 320; across 1.0 gives 640, held to 639; a negative
    // share gives 0.
    const auto place = [](double share, uint16_t count) {
        return static_cast<uint16_t>(std::clamp(std::floor(share * count), 0.0, count - 1.0));
    };
    column_ = place(across, DRIVER_COLUMNS);
    line_ = place(down, DRIVER_LINES);
    clamp_position();
    pacer_.note_activity();
    pacer_.wake();
}

void WebMouse::pressed(uint16_t button) {
    held_ = static_cast<uint16_t>(held_ | button);
    presses_ = static_cast<uint16_t>(presses_ | button);
    pacer_.note_activity();
    pacer_.wake();
}

void WebMouse::released(uint16_t button) {
    held_ = static_cast<uint16_t>(held_ & ~button);
    pacer_.note_activity();
}

void WebMouse::released_all() {
    // presses_ is left alone, so a press made before the page lost focus is still reported at the
    // next read.
    held_ = 0;
}

void WebMouse::clamp_position() {
    column_ = std::clamp(column_, column_min_, column_max_);
    line_ = std::clamp(line_, line_min_, line_max_);
}

}  // namespace qivo
