// The mouse driver over the page's pointer. The pointer is absolute: its place in the shown
// picture, whatever the picture's size on the page, is the driver's position (columns 0..639,
// lines 0..199), held inside the ranges the program set. A position the program sets holds
// until the mouse next moves. A click shorter than the time between two reads is still seen:
// the button reads as held once. The motion ratio is accepted and kept; with an absolute pointer
// there are no mickeys for it to scale.
#pragma once

#include <cstdint>

#include "platform/mouse.h"

namespace qivo {

class WebPacer;

class WebMouse : public MouseDriver {
public:
    static constexpr uint16_t DRIVER_COLUMNS = 640;
    static constexpr uint16_t DRIVER_LINES = 200;

    explicit WebMouse(WebPacer& pacer);

    uint16_t reset() override;  // 0xFFFF: a page always has a pointer
    void read(uint16_t& buttons, uint16_t& column, uint16_t& line) override;
    void set_position(uint16_t column, uint16_t line) override;
    void set_column_range(uint16_t minimum, uint16_t maximum) override;
    void set_line_range(uint16_t minimum, uint16_t maximum) override;
    void set_motion_ratio(uint16_t horizontal, uint16_t vertical) override;

    // From the page's events: the pointer's place as a share of the picture's width and height
    // (0 to 1), and the driver's button bits (1 left, 2 right, 4 middle).
    void moved(double across, double down);
    void pressed(uint16_t button);
    void released(uint16_t button);
    void released_all();

private:
    void clamp_position();

    WebPacer& pacer_;
    uint16_t column_ = 320, line_ = 100;
    uint16_t column_min_ = 0, column_max_ = 639, line_min_ = 0, line_max_ = 199;
    uint16_t ratio_h_ = 8, ratio_v_ = 16;
    uint16_t held_ = 0;
    uint16_t presses_ = 0;  // pressed since the last read
};

}  // namespace qivo
