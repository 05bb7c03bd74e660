// The VGA adapter in mode 0x13: linear screen memory, the colour DAC and the retrace bit.
#pragma once

#include <cstdint>

namespace qivo {

inline constexpr uint16_t SCREEN_WIDTH = 320;
inline constexpr uint16_t SCREEN_HEIGHT = 200;
inline constexpr uint32_t SCREEN_BYTES = 64000;

inline constexpr uint8_t VIDEO_MODE_GRAPHICS = 0x13;
inline constexpr uint8_t VIDEO_MODE_TEXT = 3;

inline constexpr uint8_t INPUT_STATUS_RETRACE = 0x08;  // bit 3 of port 0x3DA

class Vga {
public:
    virtual ~Vga() = default;

    virtual void set_mode(uint8_t mode) = 0;  // BIOS video service 0x00
    virtual uint8_t mode() const = 0;

    // 64000 bytes, pixel (x, y) at y * 320 + x. Written directly by the drawing code.
    virtual uint8_t* screen() = 0;

    virtual void dac_write_index(uint8_t index) = 0;  // port 0x3C8
    virtual void dac_write_data(uint8_t value) = 0;   // port 0x3C9: red, green, blue, next entry
    // BIOS service 0x1015: one DAC register, 6 bits per component.
    virtual void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) = 0;
    // The short fixed pause after each DAC data write (22 no-operation steps on the hardware).
    virtual void dac_pause() {}

    virtual uint8_t input_status() = 0;  // port 0x3DA
};

}  // namespace qivo
