// What each call into the simulated machine costs in virtual time. Tests make a slow machine
// by raising these.
#pragma once

#include "platform/sim/sim_clock.h"

namespace qivo {

struct SimCosts {
    Nanos call = 2'000;        // any machine call: a port access, a driver call
    Nanos key_poll = 50'000;   // asking the console for a key: about one loop pass
    Nanos file_call = 20'000;  // each file operation
    Nanos file_byte_read = 2;  // per byte read: 500 MB/s
    Nanos file_byte_written = 2;
};

}  // namespace qivo
