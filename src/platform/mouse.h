// The mouse driver (interrupt 0x33), in its own coordinate space: columns 0..639, lines 0..199
// once the ranges are set.
#pragma once

#include <cstdint>

namespace qivo {

class MouseDriver {
public:
    virtual ~MouseDriver() = default;

    virtual uint16_t reset() = 0;  // function 0x00: nonzero when a mouse is present
    // Function 0x03: button bits (nonzero while any button is held), column and line.
    virtual void read(uint16_t& buttons, uint16_t& column, uint16_t& line) = 0;
    virtual void set_position(uint16_t column, uint16_t line) = 0;              // 0x04
    virtual void set_column_range(uint16_t minimum, uint16_t maximum) = 0;      // 0x07
    virtual void set_line_range(uint16_t minimum, uint16_t maximum) = 0;        // 0x08
    virtual void set_motion_ratio(uint16_t horizontal, uint16_t vertical) = 0;  // 0x0F
};

}  // namespace qivo
