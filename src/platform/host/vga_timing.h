// The timing and colours of the emulated VGA in mode 0x13: a 70 Hz display whose vertical
// retrace opens each frame, and a DAC of 6 bits per component.
#pragma once

#include <cstdint>

#include "platform/host/host_clock.h"

namespace qivo {

inline constexpr int64_t RETRACE_RATE_HZ = 70;
inline constexpr HostNanos NANOS_PER_SECOND_HOST = 1'000'000'000;
// Long enough that a foreground which is preempted for a moment still sees the bit set; the
// key-frame drawing waits for its start and its end.
inline constexpr HostNanos RETRACE_LENGTH = 500'000;

struct RetracePhase {
    int64_t frame;         // displayed frames since the epoch
    bool in_retrace;       // input status bit 3
    HostNanos until_next;  // until the next retrace begins
};

// Where `since_epoch` falls in the display's cycle. Frame starts are computed exactly (frame n
// begins at n / 70 s, rounded up to a nanosecond), so the rate does not drift however long the
// program runs.
constexpr RetracePhase retrace_phase(HostNanos since_epoch) {
    if (since_epoch < 0) {
        since_epoch = 0;
    }
    const int64_t frame = since_epoch * RETRACE_RATE_HZ / NANOS_PER_SECOND_HOST;
    const auto frame_start = [](int64_t n) {
        return (n * NANOS_PER_SECOND_HOST + RETRACE_RATE_HZ - 1) / RETRACE_RATE_HZ;
    };
    const HostNanos into = since_epoch - frame_start(frame);
    return RetracePhase{frame, into < RETRACE_LENGTH, frame_start(frame + 1) - since_epoch};
}

// A 6-bit DAC value as the 8-bit intensity the monitor shows: full scale maps to full scale.
constexpr uint8_t dac_to_8bit(uint8_t value) {
    value &= 0x3F;
    return static_cast<uint8_t>((value << 2) | (value >> 4));
}

}  // namespace qivo
