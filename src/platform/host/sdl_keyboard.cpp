/*
 * Turns SDL key positions plus modifiers into the keystroke the BIOS buffer would hold, and builds
 * the console on the display's KeyBuffer. dos_key_for works out letters, the digit row and F1 to
 * F10 from their contiguous scancode ranges, and looks up the keypad in KEYPAD and everything else
 * in KEY_ROWS. Each path builds a KeyStates and lets pick choose one entry by modifier.
 * key_waiting and read_key both service the display first, so window events are already keys
 * before the buffer is checked. key_waiting also turns a break signal into a single Esc and rests
 * through the pacer when nothing waits.
 */
#include "platform/host/sdl_keyboard.h"

#include <cstdio>

#include "platform/host/break_signals.h"
#include "platform/host/idle_pacer.h"
#include "platform/host/sdl_display.h"

namespace qivo {

namespace {

constexpr uint8_t ESC = 27;

// What the BIOS gives for one key in each shift state; `none` where it gives nothing.
struct KeyStates {
    // An empty optional means the key gives no keystroke in that state: dos_key_for then returns
    // nullopt and nothing enters the buffer.
    std::optional<DosKey> normal, shift, ctrl, alt;
};

constexpr DosKey ch(uint8_t code, uint8_t scan) {
    return DosKey{code, scan};
}
// A zero character marks an extended key, which the console reads as 0 followed by `scan`.
constexpr DosKey ext(uint8_t scan) {
    return DosKey{0, scan};
}

struct KeyRow {
    SDL_Scancode key;
    uint8_t scan;
    KeyStates states;
};

// Keys other than letters, digits and the keypad.
const KeyRow KEY_ROWS[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, {ch(ESC, 0x01), ch(ESC, 0x01), ch(ESC, 0x01), ext(0x01)}},
    {SDL_SCANCODE_BACKSPACE, 0x0E, {ch(8, 0x0E), ch(8, 0x0E), ch(127, 0x0E), ext(0x0E)}},
    {SDL_SCANCODE_TAB, 0x0F, {ch(9, 0x0F), ext(0x0F), ext(0x94), ext(0xA5)}},
    {SDL_SCANCODE_RETURN, 0x1C, {ch(13, 0x1C), ch(13, 0x1C), ch(10, 0x1C), ext(0x1C)}},
    {SDL_SCANCODE_SPACE, 0x39, {ch(' ', 0x39), ch(' ', 0x39), ch(' ', 0x39), ch(' ', 0x39)}},
    {SDL_SCANCODE_MINUS, 0x0C, {ch('-', 0x0C), ch('_', 0x0C), ch(31, 0x0C), ext(0x82)}},
    {SDL_SCANCODE_EQUALS, 0x0D, {ch('=', 0x0D), ch('+', 0x0D), {}, ext(0x83)}},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, {ch('[', 0x1A), ch('{', 0x1A), ch(27, 0x1A), ext(0x1A)}},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, {ch(']', 0x1B), ch('}', 0x1B), ch(29, 0x1B), ext(0x1B)}},
    {SDL_SCANCODE_SEMICOLON, 0x27, {ch(';', 0x27), ch(':', 0x27), {}, ext(0x27)}},
    {SDL_SCANCODE_APOSTROPHE, 0x28, {ch('\'', 0x28), ch('"', 0x28), {}, ext(0x28)}},
    {SDL_SCANCODE_GRAVE, 0x29, {ch('`', 0x29), ch('~', 0x29), {}, ext(0x29)}},
    {SDL_SCANCODE_BACKSLASH, 0x2B, {ch('\\', 0x2B), ch('|', 0x2B), ch(28, 0x2B), ext(0x2B)}},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, {ch('\\', 0x56), ch('|', 0x56), ch(28, 0x56), {}}},
    {SDL_SCANCODE_COMMA, 0x33, {ch(',', 0x33), ch('<', 0x33), {}, ext(0x33)}},
    {SDL_SCANCODE_PERIOD, 0x34, {ch('.', 0x34), ch('>', 0x34), {}, ext(0x34)}},
    {SDL_SCANCODE_SLASH, 0x35, {ch('/', 0x35), ch('?', 0x35), {}, ext(0x35)}},
    // The grey cursor block: the same codes with or without Shift.
    {SDL_SCANCODE_HOME, 0x47, {ext(0x47), ext(0x47), ext(0x77), ext(0x97)}},
    {SDL_SCANCODE_UP, 0x48, {ext(0x48), ext(0x48), ext(0x8D), ext(0x98)}},
    {SDL_SCANCODE_PAGEUP, 0x49, {ext(0x49), ext(0x49), ext(0x84), ext(0x99)}},
    {SDL_SCANCODE_LEFT, 0x4B, {ext(0x4B), ext(0x4B), ext(0x73), ext(0x9B)}},
    {SDL_SCANCODE_RIGHT, 0x4D, {ext(0x4D), ext(0x4D), ext(0x74), ext(0x9D)}},
    {SDL_SCANCODE_END, 0x4F, {ext(0x4F), ext(0x4F), ext(0x75), ext(0x9F)}},
    {SDL_SCANCODE_DOWN, 0x50, {ext(0x50), ext(0x50), ext(0x91), ext(0xA0)}},
    {SDL_SCANCODE_PAGEDOWN, 0x51, {ext(0x51), ext(0x51), ext(0x76), ext(0xA1)}},
    {SDL_SCANCODE_INSERT, 0x52, {ext(0x52), ext(0x52), ext(0x92), ext(0xA2)}},
    {SDL_SCANCODE_DELETE, 0x53, {ext(0x53), ext(0x53), ext(0x93), ext(0xA3)}},
    {SDL_SCANCODE_F11, 0x85, {ext(0x85), ext(0x87), ext(0x89), ext(0x8B)}},
    {SDL_SCANCODE_F12, 0x86, {ext(0x86), ext(0x88), ext(0x8A), ext(0x8C)}},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, {ch('/', 0x35), ch('/', 0x35), ext(0x95), ext(0xA4)}},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, {ch('*', 0x37), ch('*', 0x37), ext(0x96), ext(0x37)}},
    {SDL_SCANCODE_KP_MINUS, 0x4A, {ch('-', 0x4A), ch('-', 0x4A), ext(0x8E), ext(0x4A)}},
    {SDL_SCANCODE_KP_PLUS, 0x4E, {ch('+', 0x4E), ch('+', 0x4E), ext(0x90), ext(0x4E)}},
    {SDL_SCANCODE_KP_ENTER, 0x1C, {ch(13, 0x1C), ch(13, 0x1C), ch(10, 0x1C), ext(0xA6)}},
};

// Scan codes of the letters A to Z.
constexpr uint8_t LETTER_SCANS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// The digit row, SDL's order 1..9, 0.
constexpr char DIGIT_SHIFTED[10] = {'!', '@', '#', '$', '%', '^', '&', '*', '(', ')'};

// The keypad's digit keys in SDL's order 1..9, 0, then the point: their scan codes, characters
// with NumLock, and the cursor key each is without it (0: the centre key, which gives none).
struct KeypadKey {
    SDL_Scancode key;
    uint8_t scan;
    // Given, with `scan`, when NumLock and Shift together select digits.
    char digit;
    // Given as an extended key whenever Ctrl is held, whatever NumLock says.
    uint8_t ctrl_scan;
};
// Searched before KEY_ROWS, one entry for each keypad digit or point key.
const KeypadKey KEYPAD[] = {
    {SDL_SCANCODE_KP_1, 0x4F, '1', 0x75},      {SDL_SCANCODE_KP_2, 0x50, '2', 0x91},
    {SDL_SCANCODE_KP_3, 0x51, '3', 0x76},      {SDL_SCANCODE_KP_4, 0x4B, '4', 0x73},
    {SDL_SCANCODE_KP_5, 0x4C, '5', 0x8F},      {SDL_SCANCODE_KP_6, 0x4D, '6', 0x74},
    {SDL_SCANCODE_KP_7, 0x47, '7', 0x77},      {SDL_SCANCODE_KP_8, 0x48, '8', 0x8D},
    {SDL_SCANCODE_KP_9, 0x49, '9', 0x84},      {SDL_SCANCODE_KP_0, 0x52, '0', 0x92},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', 0x93},
};

// Alt outranks Ctrl, which outranks Shift. Ctrl+Shift+Minus gives the Ctrl entry (31), and
// Alt+Ctrl+Minus the Alt one. A state left empty gives nothing, even where a lower-ranked state
// has a keystroke.
std::optional<DosKey> pick(const KeyStates& states, uint16_t modifiers) {
    if (modifiers & KMOD_ALT) {
        return states.alt;
    }
    if (modifiers & KMOD_CTRL) {
        return states.ctrl;
    }
    if (modifiers & KMOD_SHIFT) {
        return states.shift;
    }
    return states.normal;
}

}  // namespace

// Tries the contiguous SDL ranges first, then the keypad, then KEY_ROWS. A scancode found in none
// of them, such as a lone modifier, gives nullopt.
std::optional<DosKey> dos_key_for(SDL_Scancode scancode, uint16_t modifiers) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        const int index = scancode - SDL_SCANCODE_A;
        const uint8_t scan = LETTER_SCANS[index];
        // Shift and CapsLock cancel each other: Shift with CapsLock on gives 'a'. The normal and
        // shift states both use this case, so pick's choice between them never changes the letter.
        const bool upper = ((modifiers & KMOD_SHIFT) != 0) != ((modifiers & KMOD_CAPS) != 0);
        const KeyStates states{
            ch(static_cast<uint8_t>((upper ? 'A' : 'a') + index), scan),
            ch(static_cast<uint8_t>((upper ? 'A' : 'a') + index), scan),
            ch(static_cast<uint8_t>(index + 1), scan),
            ext(scan),
        };
        return pick(states, modifiers);
    }
    // SDL numbers the digit row 1..9 then 0, so index 9 is the 0 key, and scan codes run from 0x02
    // for 1 to 0x0B for 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        const int index = scancode - SDL_SCANCODE_1;  // 0 for "1", 9 for "0"
        const auto scan = static_cast<uint8_t>(0x02 + index);
        const auto digit = static_cast<uint8_t>(index == 9 ? '0' : '1' + index);
        // Only 2 and 6 give something with Ctrl; every other digit leaves this empty and gives
        // nothing.
        std::optional<DosKey> ctrl;
        if (digit == '2') {
            ctrl = ext(0x03);  // Ctrl+2 is the NUL character
        } else if (digit == '6') {
            ctrl = ch(30, scan);
        }
        const KeyStates states{ch(digit, scan),
                               ch(static_cast<uint8_t>(DIGIT_SHIFTED[index]), scan), ctrl,
                               ext(static_cast<uint8_t>(0x78 + index))};
        return pick(states, modifiers);
    }
    // Each shift state is a block of ten codes: F3 gives 0x3D, Shift+F3 0x56, Ctrl+F3 0x60 and
    // Alt+F3 0x6A. F11 and F12 lie outside this range and are found in KEY_ROWS.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        const auto index = static_cast<uint8_t>(scancode - SDL_SCANCODE_F1);
        const KeyStates states{
            ext(static_cast<uint8_t>(0x3B + index)), ext(static_cast<uint8_t>(0x54 + index)),
            ext(static_cast<uint8_t>(0x5E + index)), ext(static_cast<uint8_t>(0x68 + index))};
        return pick(states, modifiers);
    }
    for (const KeypadKey& pad : KEYPAD) {
        if (pad.key != scancode) {
            continue;
        }
        // Ctrl gives the cursor code whatever NumLock says. Alt on the keypad gives nothing, and
        // Alt wins when both are held.
        if (modifiers & (KMOD_ALT | KMOD_CTRL)) {
            return (modifiers & KMOD_ALT) ? std::nullopt : std::optional(ext(pad.ctrl_scan));
        }
        // Shift turns NumLock around for the keypad, as on the PC.
        const bool digits = ((modifiers & KMOD_NUM) != 0) != ((modifiers & KMOD_SHIFT) != 0);
        // With NumLock on and Shift held, KP_1 is not a digit and falls through to ext(0x4F).
        if (digits) {
            return ch(static_cast<uint8_t>(pad.digit), pad.scan);
        }
        // Without digits, the key with scan 0x4C has no cursor code, so it gives nothing.
        if (pad.scan == 0x4C) {
            return std::nullopt;
        }
        return ext(pad.scan);
    }
    // The first row whose key matches wins.
    for (const KeyRow& row : KEY_ROWS) {
        if (row.key == scancode) {
            return pick(row.states, modifiers);
        }
    }
    return std::nullopt;
}

SdlConsole::SdlConsole(SdlDisplay& display, DisplayService& service, IdlePacer& pacer)
    : display_(display), service_(service), pacer_(pacer) {}

bool SdlConsole::break_requested() {
    return break_signal() != 0;
}

// break_passed_on_ is never cleared, so however many signals come, only one Esc is pushed. Noting
// activity makes the next rest_if_idle see a change and return without sleeping.
void SdlConsole::pass_on_break() {
    if (!break_passed_on_ && break_requested()) {
        display_.keys().push_always(ESC_KEY);
        pacer_.note_activity();
        break_passed_on_ = true;
    }
}

// Counting itself as a keyboard poll lets SdlMouse::read leave the resting to this loop. After a
// rest the buffer is checked again, because the rest may have ended when a key arrived.
bool SdlConsole::key_waiting() {
    pacer_.note_keyboard_poll();
    service_.service();
    pass_on_break();
    if (display_.keys().waiting()) {
        return true;
    }
    service_.rest_if_idle(seen_activity_);
    return display_.keys().waiting();
}

// Returns 0 when nothing waits. A key taken counts as activity, so the next rest does not sleep.
uint8_t SdlConsole::read_key() {
    service_.service();
    if (!display_.keys().waiting()) {
        return 0;
    }
    pacer_.note_activity();
    return display_.keys().read();
}

// Each write is flushed at once, so text on stdout and stderr appears in the order it was written.
void SdlConsole::write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void SdlConsole::write_err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qivo
