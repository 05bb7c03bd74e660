// Interrupts: the foreground holds them off while it changes data that the sound completion
// routine also touches.
#pragma once

namespace qivo {

class Interrupts {
public:
    virtual ~Interrupts() = default;
    virtual void disable() = 0;
    virtual void enable() = 0;
    // Waits until an interrupt may have come, as the processor's halt instruction does, for a
    // caller with nothing to do until then. Where interrupts come by themselves this returns at
    // once and the caller looks again; the simulated machine moves its clock on to the next one.
    virtual void wait_for_interrupt() {}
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
