// The VGA on a canvas: screen memory and a 6-bit DAC that the drawing code writes, shown at the
// emulated retrace of a 70 Hz display (from the page clock) whenever something changed, through
// the DAC as the desktop shows it: a 6-bit value v as the 8-bit (v << 2) | (v >> 4).
//
// The picture reaches the canvas from the foreground's own polling calls (this input_status, the
// keyboard and the mouse), the first of them after a retrace has begun, so the drawing code is
// never caught halfway more often than on the hardware.
//
// A program that waits for the retrace by looking at input_status gives the browser the wait:
// a look that finds the bit clear rests until the next retrace and then reports it begun,
// however late the browser's timer brought it back. Only the drawing of a picture right after
// a retrace that the program saw end (for DRAW_ALLOWANCE) looks without resting, so that its
// palette goes out at the first block boundary inside the next retrace, as on the hardware.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vga.h"
#include "platform/web/web_pacer.h"

namespace qivo {

class WebVga : public Vga, public WebServiced {
public:
    static constexpr double RETRACE_RATE_HZ = 70;
    static constexpr WebMillis RETRACE_LENGTH = 0.5;
    static constexpr WebMillis DRAW_ALLOWANCE = 4;

    explicit WebVga(WebPacer& pacer);

    // 0x13 shows the canvas, 3 the text; both clear screen memory, as the BIOS does.
    void set_mode(uint8_t mode) override;
    uint8_t mode() const override { return mode_; }
    uint8_t* screen() override { return screen_.data(); }
    void dac_write_index(uint8_t index) override;
    void dac_write_data(uint8_t value) override;
    void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) override;
    uint8_t input_status() override;

    void service(WebMillis now) override;
    WebMillis next_due(WebMillis now) const override;

    // Shows the screen now, whatever the retrace: for a picture that must be on the page
    // before the page is told so.
    void present_now();

private:
    int64_t frame_at(WebMillis now) const;
    WebMillis frame_start(int64_t frame) const;
    bool picture_waiting() const;
    void present();

    WebPacer& pacer_;
    WebMillis epoch_;
    uint8_t mode_ = VIDEO_MODE_TEXT;
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> shown_;  // the screen as last presented
    std::array<uint8_t, 768> dac_{};
    uint16_t dac_index_ = 0;  // entry * 3 + component
    bool dac_changed_ = true;
    std::array<uint32_t, 256> colours_{};  // the DAC as canvas pixels, made when presenting
    std::vector<uint32_t> rgba_;
    int64_t presented_frame_ = -1;
    bool retrace_reported_ = false;  // the last look found the bit set
    WebMillis drawing_since_ = -DRAW_ALLOWANCE;
};

}  // namespace qivo
