/*
 * Plays a time-ordered key script against the virtual clock. Each poll or read first charges its
 * cost to the clock, then sees only the front key, and only once its time has come; break_at also
 * scripts an Esc for the moment the break begins.
 */
#include "platform/sim/sim_console.h"

#include <algorithm>

#include "platform/key_buffer.h"

namespace qivo {

bool SimConsole::key_waiting() {
    clock_.advance(costs_.key_poll);
    return !keys_.empty() && keys_.front().when <= clock_.now();
}

uint8_t SimConsole::read_key() {
    clock_.advance(costs_.call);
    // A key scripted for a later time reads as 0, the same as an empty script, and stays queued.
    if (keys_.empty() || keys_.front().when > clock_.now()) {
        return 0;
    }
    const uint8_t code = keys_.front().code;
    keys_.pop_front();
    return code;
}

void SimConsole::break_at(Nanos when) {
    break_at_ = when;
    type_at(when, {ESC_KEY.code});
}

void SimConsole::type_at(Nanos when, std::initializer_list<uint8_t> codes) {
    // Keep the script in time order; codes of one key stay together.
    auto at = std::upper_bound(keys_.begin(), keys_.end(), when,
                               [](Nanos t, const Typed& k) { return t < k.when; });
    for (uint8_t code : codes) {
        // Each insert lands just after the one before, so {0, 72} keeps its order, and after any
        // keys already scripted for the same time.
        at = keys_.insert(at, Typed{when, code}) + 1;
    }
}

}  // namespace qivo
