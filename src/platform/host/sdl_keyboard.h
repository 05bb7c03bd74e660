// The keyboard as DOS hands it out: SDL key events become what the BIOS keyboard buffer would
// have held for the same keys on a US keyboard (DOS without a KEYB driver), and the console reads
// them as DOS function 0x08 does: a character, or 0 and then the scan code.
//
// Keys are translated by their position (SDL scancode), so the codes do not depend on the
// desktop's layout. SDL's key-repeat events are translated like presses, so a held key repeats
// as the BIOS typematic did.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/console.h"

namespace qivo {

// One keystroke of the BIOS buffer: `code` is the character, or 0 for an extended key whose
// scan code then follows.
struct DosKey {
    uint8_t code = 0;
    uint8_t scan = 0;
    bool operator==(const DosKey&) const = default;
};

// The keystroke for a key going down with the given modifiers (SDL's KMOD_ bits), or none for
// keys that give no keystroke (modifiers alone, keys a PC keyboard lacks). Alt+Enter is not
// passed here: the window takes it for full screen.
std::optional<DosKey> dos_key_for(SDL_Scancode scancode, uint16_t modifiers);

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

class SdlDisplay;
class DisplayService;
class IdlePacer;

// The console: keys from the window, text to the terminal.
class SdlConsole : public Console {
public:
    SdlConsole(SdlDisplay& display, DisplayService& service, IdlePacer& pacer);

    // Keeps the window alive and presented; rests when the play loop's pass found nothing to do.
    bool key_waiting() override;
    uint8_t read_key() override;
    void write_out(std::string_view text) override;
    void write_err(std::string_view text) override;

private:
    SdlDisplay& display_;
    DisplayService& service_;
    IdlePacer& pacer_;
    uint64_t seen_activity_ = 0;
};

}  // namespace qivo
