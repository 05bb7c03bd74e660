// The BIOS keyboard buffer, as DOS function 0x08 reads it: a character, or 0 and then the scan
// code of an extended key. Each machine fills it from its own key events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qivo {

// One keystroke of the BIOS buffer: `code` is the character, or 0 for an extended key whose
// scan code then follows.
struct DosKey {
    uint8_t code = 0;
    uint8_t scan = 0;
    bool operator==(const DosKey&) const = default;
};

// Esc, which quits the player: also what the machines hand out when the user ends it another way
// (closing the window, a signal).
inline constexpr DosKey ESC_KEY{27, 0x01};

// The BIOS keyboard buffer: 15 keystrokes, further keys dropped while it is full.
class KeyBuffer {
public:
    static constexpr size_t CAPACITY = 15;

    void push(DosKey key);
    // A key that must arrive (closing the window): replaces the newest one when the buffer is
    // full.
    void push_always(DosKey key);
    bool waiting() const { return scan_pending_ || count_ > 0; }
    // The next byte as DOS function 0x08 gives it; 0 when nothing is waiting.
    uint8_t read();

private:
    std::array<DosKey, CAPACITY> keys_{};
    size_t head_ = 0;
    size_t count_ = 0;
    bool scan_pending_ = false;
    uint8_t pending_scan_ = 0;
};

}  // namespace qivo
