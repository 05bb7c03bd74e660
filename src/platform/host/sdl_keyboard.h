// The keyboard as DOS hands it out: SDL key events become what the BIOS keyboard buffer would
// have held for the same keys on a US keyboard (DOS without a KEYB driver), and the console reads
// them as DOS function 0x08 does: a character, or 0 and then the scan code.
//
// Keys are translated by their position (SDL scancode), so the codes do not depend on the
// desktop's layout. SDL's key-repeat events are translated like presses, so a held key repeats
// as the BIOS typematic did.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "platform/console.h"
#include "platform/key_buffer.h"

namespace qivo {

// The keystroke for a key going down with the given modifiers (SDL's KMOD_ bits), or none for
// keys that give no keystroke (modifiers alone, keys a PC keyboard lacks). The keys that the
// window takes for itself (Alt+Enter and F11 for full screen, M for mute) are not passed here.
std::optional<DosKey> dos_key_for(SDL_Scancode scancode, uint16_t modifiers);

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
    // A break signal came (see break_signals.h).
    bool break_requested() override;

private:
    // Hands out Esc once after a break signal, as closing the window does.
    void pass_on_break();

    SdlDisplay& display_;
    DisplayService& service_;
    IdlePacer& pacer_;
    uint64_t seen_activity_ = 0;
    bool break_passed_on_ = false;
};

}  // namespace qivo
