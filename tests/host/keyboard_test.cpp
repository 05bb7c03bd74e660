// The keys as DOS programs saw them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/host/sdl_keyboard.h"

namespace qivo {
namespace {

// One row of the table: a label printed when the row fails, the SDL scancode, an SDL modifier
// mask, and the DOS keystroke expected, or nullopt when the press must give no keystroke at all.
struct KeyCase {
    const char* what;
    SDL_Scancode key;
    uint16_t modifiers;
    std::optional<DosKey> expected;
};

// DosKey holds the character first and the scan code second; a character of 0 marks an extended
// key. The rows pin the rules: shift leaves grey keys alone, ctrl-left changes the scan code
// (0x73), caps lock flips letters only and shift cancels it, ctrl-C gives character 3, alt clears
// the character, and num lock decides whether keypad 8 is a digit or up, with shift turning that
// around.
TEST(DosKeyFor, GivesTheBiosKeystroke) {
    const KeyCase cases[] = {
        {"up", SDL_SCANCODE_UP, KMOD_NONE, DosKey{0, 72}},
        {"down", SDL_SCANCODE_DOWN, KMOD_NONE, DosKey{0, 80}},
        {"left", SDL_SCANCODE_LEFT, KMOD_NONE, DosKey{0, 75}},
        {"right", SDL_SCANCODE_RIGHT, KMOD_NONE, DosKey{0, 77}},
        {"shift right, same grey key", SDL_SCANCODE_RIGHT, KMOD_LSHIFT, DosKey{0, 77}},
        {"ctrl left", SDL_SCANCODE_LEFT, KMOD_LCTRL, DosKey{0, 0x73}},
        {"tab", SDL_SCANCODE_TAB, KMOD_NONE, DosKey{9, 0x0F}},
        {"shift tab", SDL_SCANCODE_TAB, KMOD_RSHIFT, DosKey{0, 0x0F}},
        {"enter", SDL_SCANCODE_RETURN, KMOD_NONE, DosKey{13, 0x1C}},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, DosKey{13, 0x1C}},
        {"esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, DosKey{27, 0x01}},
        {"space", SDL_SCANCODE_SPACE, KMOD_NONE, DosKey{32, 0x39}},
        {"letter", SDL_SCANCODE_Q, KMOD_NONE, DosKey{'q', 0x10}},
        {"shifted letter", SDL_SCANCODE_Q, KMOD_LSHIFT, DosKey{'Q', 0x10}},
        {"caps lock letter", SDL_SCANCODE_Z, KMOD_CAPS, DosKey{'Z', 0x2C}},
        {"caps lock and shift", SDL_SCANCODE_Z, KMOD_CAPS | KMOD_LSHIFT, DosKey{'z', 0x2C}},
        {"ctrl letter", SDL_SCANCODE_C, KMOD_LCTRL, DosKey{3, 0x2E}},
        {"alt letter", SDL_SCANCODE_X, KMOD_LALT, DosKey{0, 0x2D}},
        {"digit", SDL_SCANCODE_0, KMOD_NONE, DosKey{'0', 0x0B}},
        {"shifted digit", SDL_SCANCODE_2, KMOD_LSHIFT, DosKey{'@', 0x03}},
        {"symbol", SDL_SCANCODE_SLASH, KMOD_NONE, DosKey{'/', 0x35}},
        {"shifted symbol", SDL_SCANCODE_SEMICOLON, KMOD_LSHIFT, DosKey{':', 0x27}},
        {"f1", SDL_SCANCODE_F1, KMOD_NONE, DosKey{0, 59}},
        {"f10", SDL_SCANCODE_F10, KMOD_NONE, DosKey{0, 68}},
        {"shift f1", SDL_SCANCODE_F1, KMOD_LSHIFT, DosKey{0, 84}},
        {"f12", SDL_SCANCODE_F12, KMOD_NONE, DosKey{0, 134}},
        {"home", SDL_SCANCODE_HOME, KMOD_NONE, DosKey{0, 71}},
        {"page down", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, DosKey{0, 81}},
        {"delete", SDL_SCANCODE_DELETE, KMOD_NONE, DosKey{0, 83}},
        {"keypad 8 with num lock", SDL_SCANCODE_KP_8, KMOD_NUM, DosKey{'8', 0x48}},
        {"keypad 8 without num lock is up", SDL_SCANCODE_KP_8, KMOD_NONE, DosKey{0, 72}},
        {"shift turns num lock around", SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, DosKey{0, 72}},
        {"keypad centre without num lock", SDL_SCANCODE_KP_5, KMOD_NONE, std::nullopt},
        {"keypad minus", SDL_SCANCODE_KP_MINUS, KMOD_NONE, DosKey{'-', 0x4A}},
        {"shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
        {"a key the PC lacks", SDL_SCANCODE_AUDIOPLAY, KMOD_NONE, std::nullopt},
    };
    // std::optional compares by value, so a row expecting nullopt also fails if any keystroke
    // comes back.
    for (const KeyCase& c : cases) {
        EXPECT_EQ(dos_key_for(c.key, c.modifiers), c.expected) << c.what;
    }
}

// Reads bytes in the order a DOS program would get them, stopping as soon as waiting() turns
// false.
std::vector<uint8_t> drain(KeyBuffer& keys) {
    std::vector<uint8_t> bytes;
    while (keys.waiting()) {
        bytes.push_back(keys.read());
    }
    return bytes;
}

// An extended key reads as two bytes, 0 and then its scan code, while a character key reads as its
// character alone. So 'a', up and Esc give 'a', 0, 72, 27, and a read from an empty buffer returns
// 0.
TEST(KeyBuffer, ReadsCharactersAndExtendedKeysAsDosDoes) {
    KeyBuffer keys;
    EXPECT_FALSE(keys.waiting());
    EXPECT_EQ(keys.read(), 0);  // nothing waiting
    keys.push(DosKey{'a', 0x1E});
    keys.push(DosKey{0, 72});
    keys.push(DosKey{27, 0x01});
    EXPECT_EQ(drain(keys), (std::vector<uint8_t>{'a', 0, 72, 27}));
}

// Once the buffer holds CAPACITY keys, later pushes are dropped, so the first letters survive and
// the newest are lost.
TEST(KeyBuffer, DropsKeysWhenFullButAlwaysTakesTheClose) {
    KeyBuffer keys;
    for (int i = 0; i < 20; ++i) {
        keys.push(DosKey{static_cast<uint8_t>('a' + i), 0});
    }
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < KeyBuffer::CAPACITY; ++i) {
        expected.push_back(static_cast<uint8_t>('a' + i));
    }
    EXPECT_EQ(drain(keys), expected);

    for (int i = 0; i < 20; ++i) {
        keys.push(DosKey{'x', 0x2D});
    }
    // The buffer is already full of 'x' here, yet push_always still gets Esc in: the count stays
    // at CAPACITY and Esc is the last byte read.
    keys.push_always(DosKey{27, 0x01});
    const std::vector<uint8_t> bytes = drain(keys);
    ASSERT_EQ(bytes.size(), KeyBuffer::CAPACITY);
    EXPECT_EQ(bytes.back(), 27);
}

}  // namespace
}  // namespace qivo
