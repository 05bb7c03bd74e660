// Interrupts: the foreground holds them off while it changes data that the sound completion
// routine also touches.
#pragma once

namespace qivo {

class Interrupts {
public:
    virtual ~Interrupts() = default;
    virtual void disable() = 0;
    virtual void enable() = 0;
};

// Holds interrupts off for the lifetime of the guard.
class InterruptGuard {
public:
    explicit InterruptGuard(Interrupts& interrupts) : interrupts_(interrupts) {
        interrupts_.disable();
    }
    ~InterruptGuard() { interrupts_.enable(); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    Interrupts& interrupts_;
};

}  // namespace qivo
