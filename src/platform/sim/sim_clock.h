// Virtual time for the simulated machine. Every call into the machine costs a little time;
// interrupt sources fire when their time comes, but only while interrupts are enabled and no
// interrupt is already running, as on the real processor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/interrupts.h"

namespace qivo {

using Nanos = uint64_t;
inline constexpr Nanos NANOS_PER_SECOND = 1'000'000'000;
inline constexpr Nanos NEVER = ~Nanos{0};

class SimClock : public Interrupts {
public:
    class Source {
    public:
        virtual ~Source() = default;
        virtual Nanos next_due() const = 0;  // NEVER when nothing is pending
        virtual void fire(Nanos now) = 0;
    };

    Nanos now() const { return now_; }

    // Moves time on, delivering every interrupt that falls due on the way while they are enabled.
    void advance(Nanos span);
    void advance_to(Nanos when);

    // Interrupt sources are delivered only while interrupts are enabled; observers (the retrace
    // recorder, test probes) fire whatever the interrupt flag says.
    void add_source(Source* source) { sources_.push_back(source); }
    void add_observer(Source* observer) { observers_.push_back(observer); }

    void disable() override { enabled_ = false; }
    void enable() override;
    // Moves time on to the next interrupt that is due (by IDLE_STEP when none is); with
    // interrupts held off none can come, and time stands.
    void wait_for_interrupt() override;
    static constexpr Nanos IDLE_STEP = 1'000'000;

    bool interrupts_enabled() const { return enabled_; }
    Nanos guard_cost = 1'000;  // what disabling and enabling interrupts costs together
    bool in_interrupt() const { return in_interrupt_; }

private:
    void run_observers(Nanos until);
    void deliver_due();

    Nanos now_ = 0;
    bool enabled_ = true;
    bool in_interrupt_ = false;
    bool observing_ = false;
    std::vector<Source*> sources_;
    std::vector<Source*> observers_;
};

}  // namespace qivo
