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

}  // namespace qivo
