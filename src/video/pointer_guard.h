// Keeps the mouse pointer out of the way of the picture rows being drawn. The control panel
// provides the real one; without a pointer nothing needs guarding.
#pragma once

#include <cstdint>

namespace qivo {

class PointerGuard {
public:
    virtual ~PointerGuard() = default;
    // Called with the screen line of the top of a block row just before the row is drawn.
    virtual void guard_pointer_row(uint16_t y) = 0;
    // Called once a whole picture has been drawn.
    virtual void unguard_pointer() = 0;
};

class NoPointer : public PointerGuard {
public:
    void guard_pointer_row(uint16_t) override {}
    void unguard_pointer() override {}
};

// What guarding asks of the pointer code.
enum class PointerAction { NONE, SHOW, HIDE };

// The rule for the block row whose top line is y, with the pointer's top line, its sprite's
// height (0 when none is installed) and whether it is on the screen. A block row that shares any
// line with the pointer hides it, whatever the columns; a row clear of it shows it again. The
// sums are 16-bit, as the drawing code has always formed them.
constexpr PointerAction pointer_row_action(uint16_t y, uint16_t pointer_y, uint16_t pointer_height,
                                           bool pointer_shown) {
    const bool clear = y >= static_cast<uint16_t>(pointer_y + pointer_height) ||
                       static_cast<uint16_t>(y + 7) < pointer_y;
    if (clear) {
        return pointer_shown ? PointerAction::NONE : PointerAction::SHOW;
    }
    return pointer_shown ? PointerAction::HIDE : PointerAction::NONE;
}

// Once the whole picture is drawn the pointer goes back on the screen.
constexpr PointerAction pointer_unguard_action(bool pointer_shown) {
    return pointer_shown ? PointerAction::NONE : PointerAction::SHOW;
}

}  // namespace qivo
