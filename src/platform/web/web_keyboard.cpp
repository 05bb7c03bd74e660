/*
 * Turns browser key events into the keystrokes a DOS program reads from the BIOS. dos_key_for_web
 * tries, in order, the named-key table, F1 to F10, a letter with Ctrl or Alt, a digit with Alt,
 * and finally a plain printable character. WebConsole buffers the person's keys and can also type
 * keys of its own: a script, or Esc repeatedly once a file has been dropped. key_waiting hands out
 * one such key only after a call that found the buffer empty; otherwise, with nothing buffered, it
 * gives the pacer its poll.
 */
#include "platform/web/web_keyboard.h"

#include "platform/web/web_files.h"
#include "platform/web/web_pacer.h"
#include "platform/web/web_page.h"

namespace qivo {

namespace {

// A key with a character: its ASCII code and scan code.
constexpr DosKey ch(uint8_t code, uint8_t scan) {
    return DosKey{code, scan};
}
// An extended key: character code 0, with the key's value in the scan byte.
constexpr DosKey ext(uint8_t scan) {
    return DosKey{0, scan};
}

// What the BIOS gives for one key alone and with Shift, Ctrl or Alt; `none` where it gives
// nothing.
struct NamedKey {
    std::string_view key;
    std::optional<DosKey> normal, shift, ctrl, alt;
};

// Looked up by the event's key name, before any other rule.
const NamedKey NAMED_KEYS[] = {
    {"Escape", ch(27, 0x01), ch(27, 0x01), ch(27, 0x01), ext(0x01)},
    {"Backspace", ch(8, 0x0E), ch(8, 0x0E), ch(127, 0x0E), ext(0x0E)},
    {"Tab", ch(9, 0x0F), ext(0x0F), ext(0x94), ext(0xA5)},
    {"Enter", ch(13, 0x1C), ch(13, 0x1C), ch(10, 0x1C), ext(0x1C)},
    // The cursor block: the same codes with or without Shift.
    {"Home", ext(0x47), ext(0x47), ext(0x77), ext(0x97)},
    {"ArrowUp", ext(0x48), ext(0x48), ext(0x8D), ext(0x98)},
    {"PageUp", ext(0x49), ext(0x49), ext(0x84), ext(0x99)},
    {"ArrowLeft", ext(0x4B), ext(0x4B), ext(0x73), ext(0x9B)},
    {"ArrowRight", ext(0x4D), ext(0x4D), ext(0x74), ext(0x9D)},
    {"End", ext(0x4F), ext(0x4F), ext(0x75), ext(0x9F)},
    {"ArrowDown", ext(0x50), ext(0x50), ext(0x91), ext(0xA0)},
    {"PageDown", ext(0x51), ext(0x51), ext(0x76), ext(0xA1)},
    {"Insert", ext(0x52), ext(0x52), ext(0x92), ext(0xA2)},
    {"Delete", ext(0x53), ext(0x53), ext(0x93), ext(0xA3)},
    {"F11", ext(0x85), ext(0x87), ext(0x89), ext(0x8B)},
    {"F12", ext(0x86), ext(0x88), ext(0x8A), ext(0x8C)},
};

// Scan codes of the letters A to Z, for Alt with a letter.
constexpr uint8_t LETTER_SCANS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Alt outranks Ctrl, which outranks Shift, so Ctrl+Shift+Home takes the Ctrl code.
std::optional<DosKey> pick(const NamedKey& states, KeyModifiers modifiers) {
    if (modifiers.alt) {
        return states.alt;
    }
    if (modifiers.ctrl) {
        return states.ctrl;
    }
    if (modifiers.shift) {
        return states.shift;
    }
    return states.normal;
}

std::optional<DosKey> function_key(std::string_view key, KeyModifiers modifiers) {
    // F1 to F10; F11 and F12 have codes of their own.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') {
        return std::nullopt;
    }
    int number = 0;
    for (char digit : key.substr(1)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digit - '0');
    }
    // "F0" and "F13" end here. F11 and F12 never reach this function, as NAMED_KEYS matches them
    // first.
    if (number < 1 || number > 10) {
        return std::nullopt;
    }
    // Each state's codes run in a block of ten starting at 0x3B, 0x54, 0x5E or 0x68. For example,
    // Shift+F3 gives 0x54 + 2 = 0x56.
    const auto index = static_cast<uint8_t>(number - 1);
    const NamedKey states{
        key, ext(static_cast<uint8_t>(0x3B + index)), ext(static_cast<uint8_t>(0x54 + index)),
        ext(static_cast<uint8_t>(0x5E + index)), ext(static_cast<uint8_t>(0x68 + index))};
    return pick(states, modifiers);
}

}  // namespace

std::optional<DosKey> dos_key_for_web(std::string_view key, std::string_view code,
                                      KeyModifiers modifiers) {
    for (const NamedKey& named : NAMED_KEYS) {
        if (named.key == key) {
            return pick(named, modifiers);
        }
    }
    if (auto function = function_key(key, modifiers)) {
        return function;
    }
    // Letters and digits by their place, for Ctrl and Alt, which give no character of their own.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        // Ctrl with a letter gives its control character, A=1 to Z=26, so Ctrl+C gives 3 along
        // with the C key's scan code.
        const int index = code[3] - 'A';
        if (modifiers.alt) {
            return ext(LETTER_SCANS[index]);
        }
        if (modifiers.ctrl) {
            return ch(static_cast<uint8_t>(index + 1), LETTER_SCANS[index]);
        }
    }
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && modifiers.alt) {
        // (digit + 9) % 10 puts 1 first and 0 last: Alt+1 gives 0x78, and Alt+0 gives 0x78 + 9 =
        // 0x81.
        const int digit = code[5] - '0';
        if (digit >= 0 && digit <= 9) {
            // Alt with 1..9, 0: scan codes 0x78 to 0x81.
            return ext(static_cast<uint8_t>(0x78 + (digit + 9) % 10));
        }
    }
    // Any other key with Ctrl or Alt gives nothing, rather than its plain character.
    if (modifiers.ctrl || modifiers.alt) {
        return std::nullopt;
    }
    // A printable character, as the browser reads it for the person's layout.
    if (key.size() == 1 && key[0] >= 32 && key[0] < 127) {
        // Printable characters carry scan code 0, since the key's place is not looked up.
        return ch(static_cast<uint8_t>(key[0]), 0);
    }
    return std::nullopt;
}

WebConsole::WebConsole(WebPacer& pacer, WebFiles& files) : pacer_(pacer), files_(files) {}

void WebConsole::press(DosKey key) {
    // Keys pressed while a script types are dropped. A key that is kept counts as activity and
    // wakes the pacer.
    if (scripting()) {
        return;
    }
    keys_.push(key);
    pacer_.note_activity();
    pacer_.wake();
}

void WebConsole::type_script(std::vector<DosKey> keys, std::function<void()> done) {
    // Replaces any script still running, together with its done routine.
    script_.assign(keys.begin(), keys.end());
    script_done_ = std::move(done);
}

void WebConsole::end_run() {
    // Clears the quitting flag, so the repeated Esc ends with the run.
    quitting_ = false;
    script_.clear();
    script_done_ = nullptr;
}

bool WebConsole::type_next() {
    // Types at most one key per call. Esc comes first while a drop waits, and keeps coming until
    // end_run. Otherwise the next script key is typed, or done runs once after the last key. done
    // is moved out before it runs, so it may start a new script.
    if (files_.drop_waiting()) {
        quitting_ = true;
    }
    if (quitting_) {
        keys_.push(ESC);
    } else if (!script_.empty()) {
        keys_.push(script_.front());
        script_.pop_front();
    } else if (script_done_) {
        const std::function<void()> done = std::move(script_done_);
        script_done_ = nullptr;
        done();
    }
    return keys_.waiting();
}

bool WebConsole::key_waiting() {
    // A key from type_next is tried only when the last call found the buffer empty, so each pass
    // reads one typed key. Clearing found_empty_ sends the next empty poll to the pacer before
    // anything more is typed.
    if (keys_.waiting() || (found_empty_ && type_next())) {
        found_empty_ = false;
        return true;
    }
    // With nothing buffered, the pacer is polled with seen_activity_, and the buffer's state
    // afterwards decides the result.
    pacer_.poll(seen_activity_);
    found_empty_ = !keys_.waiting();
    return !found_empty_;
}

uint8_t WebConsole::read_key() {
    // Returns 0 instead of waiting when nothing is buffered. Each key read counts as activity for
    // the pacer.
    if (!keys_.waiting()) {
        return 0;
    }
    pacer_.note_activity();
    return keys_.read();
}

void WebConsole::write_out(std::string_view text) {
    // Output goes to the page's standard output text; write_err passes true for the error stream.
    web_page::write_text(text, false);
}

void WebConsole::write_err(std::string_view text) {
    web_page::write_text(text, true);
}

}  // namespace qivo
