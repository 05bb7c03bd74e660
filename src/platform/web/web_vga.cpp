#include "platform/web/web_vga.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/web/web_page.h"

namespace qivo {

namespace {

// The 8-bit intensity that a 6-bit DAC value shows as: full scale maps to full scale.
constexpr uint8_t dac_to_8bit(uint8_t value) {
    value &= 0x3F;
    return static_cast<uint8_t>((value << 2) | (value >> 4));
}

}  // namespace

WebVga::WebVga(WebPacer& pacer)
    : pacer_(pacer),
      epoch_(web_now()),
      screen_(SCREEN_BYTES, 0),
      shown_(SCREEN_BYTES, 0),
      rgba_(SCREEN_BYTES, 0) {}

void WebVga::set_mode(uint8_t mode) {
    mode_ = mode;
    std::fill(screen_.begin(), screen_.end(), 0);
    // The cleared screen is shown at the next retrace even if it equals the last one shown.
    dac_changed_ = true;
    web_page::show_graphics(mode == VIDEO_MODE_GRAPHICS);
    pacer_.note_activity();
}

void WebVga::dac_write_index(uint8_t index) {
    dac_index_ = static_cast<uint16_t>(index * 3);
}

void WebVga::dac_write_data(uint8_t value) {
    dac_[dac_index_] = value & 0x3F;
    dac_index_ = static_cast<uint16_t>((dac_index_ + 1) % dac_.size());
    dac_changed_ = true;
    pacer_.note_activity();
}

void WebVga::read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = dac_[index * 3];
    green = dac_[index * 3 + 1];
    blue = dac_[index * 3 + 2];
}

int64_t WebVga::frame_at(WebMillis now) const {
    return static_cast<int64_t>(std::floor(std::max(0.0, now - epoch_) * RETRACE_RATE_HZ / 1000));
}

WebMillis WebVga::frame_start(int64_t frame) const {
    return epoch_ + static_cast<double>(frame) * 1000 / RETRACE_RATE_HZ;
}

uint8_t WebVga::input_status() {
    pacer_.service();
    const WebMillis now = web_now();
    const int64_t frame = frame_at(now);
    if (now - frame_start(frame) < RETRACE_LENGTH) {
        retrace_reported_ = true;
        return INPUT_STATUS_RETRACE;
    }
    if (retrace_reported_) {
        // The program has seen the retrace end: it draws its picture now, looking at the bit
        // between blocks.
        retrace_reported_ = false;
        drawing_since_ = now;
    }
    if (now - drawing_since_ < DRAW_ALLOWANCE) {
        return 0;
    }
    // The program waits for the next retrace: the browser has the time.
    pacer_.rest_until(frame_start(frame + 1));
    if (frame_at(web_now()) > frame) {
        retrace_reported_ = true;
        return INPUT_STATUS_RETRACE;
    }
    return 0;  // input ended the rest early; the program looks again
}

bool WebVga::picture_waiting() const {
    return dac_changed_ || std::memcmp(screen_.data(), shown_.data(), SCREEN_BYTES) != 0;
}

void WebVga::service(WebMillis now) {
    const int64_t frame = frame_at(now);
    if (frame == presented_frame_) {
        return;
    }
    presented_frame_ = frame;
    if (mode_ == VIDEO_MODE_GRAPHICS && picture_waiting()) {
        present();
    }
}

WebMillis WebVga::next_due(WebMillis now) const {
    if (mode_ != VIDEO_MODE_GRAPHICS || !picture_waiting()) {
        return NEVER;
    }
    return frame_start(frame_at(now) + 1);
}

void WebVga::present_now() {
    if (mode_ == VIDEO_MODE_GRAPHICS) {
        present();
    }
}

void WebVga::present() {
    if (dac_changed_) {
        for (size_t entry = 0; entry < colours_.size(); ++entry) {
            // Little-endian: the bytes of the canvas pixel are red, green, blue, opaque.
            colours_[entry] = uint32_t{dac_to_8bit(dac_[entry * 3])} |
                              uint32_t{dac_to_8bit(dac_[entry * 3 + 1])} << 8 |
                              uint32_t{dac_to_8bit(dac_[entry * 3 + 2])} << 16 | 0xFF000000u;
        }
    }
    for (size_t i = 0; i < SCREEN_BYTES; ++i) {
        rgba_[i] = colours_[screen_[i]];
    }
    web_page::present(reinterpret_cast<const uint8_t*>(rgba_.data()));
    std::memcpy(shown_.data(), screen_.data(), SCREEN_BYTES);
    dac_changed_ = false;
    pacer_.note_activity();
}

}  // namespace qivo
