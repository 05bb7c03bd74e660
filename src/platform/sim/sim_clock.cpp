#include "platform/sim/sim_clock.h"

#include <algorithm>

namespace qivo {

void SimClock::advance(Nanos span) {
    advance_to(now_ + span);
}

void SimClock::advance_to(Nanos when) {
    // Step from one due event to the next so that each fires at its own time. A handler that
    // moves time itself (every machine call costs some) simply leaves `now_` further on.
    while (now_ < when) {
        Nanos next = when;
        for (Source* s : observers_) {
            next = std::min(next, s->next_due());
        }
        if (enabled_ && !in_interrupt_) {
            for (Source* s : sources_) {
                next = std::min(next, s->next_due());
            }
        }
        now_ = std::max(now_, next);
        run_observers(now_);
        deliver_due();
    }
}

void SimClock::run_observers(Nanos until) {
    if (observing_) {
        return;
    }
    observing_ = true;
    for (Source* s : observers_) {
        while (s->next_due() <= until) {
            s->fire(s->next_due());
        }
    }
    observing_ = false;
}

void SimClock::deliver_due() {
    if (!enabled_ || in_interrupt_) {
        return;
    }
    bool fired = true;
    while (fired && enabled_) {
        fired = false;
        for (Source* s : sources_) {
            if (s->next_due() <= now_) {
                in_interrupt_ = true;
                s->fire(now_);
                in_interrupt_ = false;
                fired = true;
                break;
            }
        }
    }
}

void SimClock::enable() {
    // Holding interrupts off and letting them in again takes time like any other machine call;
    // a loop whose only calls are these still lets the sound move on.
    enabled_ = true;
    deliver_due();
    advance(guard_cost);
}

void SimClock::wait_for_interrupt() {
    if (!enabled_ || in_interrupt_) {
        return;
    }
    Nanos next = NEVER;
    for (const Source* s : sources_) {
        next = std::min(next, s->next_due());
    }
    advance_to(next == NEVER ? now_ + IDLE_STEP : std::max(next, now_ + 1));
}

}  // namespace qivo
