// What each call into the simulated machine costs in virtual time. Tests make a slow machine
// by raising these.
#pragma once

#include <cstdint>

#include "platform/sim/sim_clock.h"

namespace qivo {

struct SimCosts {
    Nanos call = 2'000;        // any machine call: a port access, a driver call
    Nanos key_poll = 50'000;   // asking the console for a key: about one loop pass
    Nanos file_call = 20'000;  // each file operation
    Nanos file_byte_read = 2;  // per byte read: 500 MB/s
    // A drive that streams files at this many bytes a second (a CD-ROM drive: 150000 at single
    // speed, 300000 at double) in place of file_byte_read; 0 leaves file_byte_read in force.
    // Between reads it reads on into its cache, up to drive_cache bytes past the last byte
    // asked for; what the cache holds is delivered at once, the rest as it comes off the disc.
    // A seek outside the cache starts the stream again at the new place.
    uint32_t drive_rate = 0;
    uint32_t drive_cache = 32 * 1024;
    Nanos file_byte_written = 2;
};

}  // namespace qivo
