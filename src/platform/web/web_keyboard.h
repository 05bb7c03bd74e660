// The keyboard in a web page, as DOS hands it out: a browser's key events become what the BIOS
// keyboard buffer would have held. Characters come from the browser's own reading of the key
// (so the person's keyboard layout holds), the keys without a character (cursor keys, function
// keys, Esc, Enter, Tab) from their names, with the BIOS codes for Shift, Ctrl and Alt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/key_buffer.h"

namespace qivo {

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The keystroke for a key going down, from the event's `key` and `code`, or none for keys that
// give none (modifiers alone, keys a PC keyboard lacks).
std::optional<DosKey> dos_key_for_web(std::string_view key, std::string_view code,
                                      KeyModifiers modifiers);

class WebPacer;
class WebFiles;

// The console: keys from the page, text to the page.
//
// Besides the person's keys the console can type keys itself: a script (to step to a frame that
// a link names) and, while the person has dropped a new file on the page, Esc, to end the run.
// Such keys come one per pass of the program's keyboard polling (a key is read and the buffer
// is then found empty), since the player drops keys typed ahead.
class WebConsole : public Console {
public:
    static constexpr DosKey ESC{27, 0x01};

    WebConsole(WebPacer& pacer, WebFiles& files);

    // Gives the browser its turn when the loop's pass found nothing to do.
    bool key_waiting() override;
    uint8_t read_key() override;
    void write_out(std::string_view text) override;
    void write_err(std::string_view text) override;

    // A key from the page (ignored while a script types).
    void press(DosKey key);

    // Types `keys`, one a pass, then runs `done` in the pass after the last one was read.
    void type_script(std::vector<DosKey> keys, std::function<void()> done);
    bool scripting() const { return !script_.empty() || script_done_ != nullptr; }

    // While a dropped file waits, the console types Esc, to end the run. When a run ends, what
    // was still to be typed for it is dropped.
    void end_run();

private:
    bool type_next();

    WebPacer& pacer_;
    WebFiles& files_;
    KeyBuffer keys_;
    std::deque<DosKey> script_;
    std::function<void()> script_done_;
    bool quitting_ = false;
    bool found_empty_ = true;  // the last key_waiting found nothing: a new pass may begin
    uint64_t seen_activity_ = 0;
};

}  // namespace qivo
