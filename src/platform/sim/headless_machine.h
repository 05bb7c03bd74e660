// The machine the movie tools run on: the host's own files under their DOS names, text to the
// process's streams, and the simulated VGA, mouse and sound kit on one virtual clock. A movie
// plays on it as fast as it can be decoded, with no display and no sound card, and its sound
// paces its pictures exactly as on the player's machine.
#pragma once

#include <iostream>

#include "platform/host/dos_names.h"
#include "platform/host/posix_files.h"
#include "platform/machine.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_costs.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_sound_kit.h"
#include "platform/sim/sim_vga.h"
#include "platform/stream_console.h"

namespace qivo {

class HeadlessMachine {
public:
    // Names without a drive are the process's own; drive C is the player's (see DosNames). The
    // console's text goes to `out` and `err`; a null stream drops it.
    explicit HeadlessMachine(DosNames names = DosNames::from_environment(),
                             std::ostream* out = &std::cout, std::ostream* err = &std::cerr);
    HeadlessMachine(const HeadlessMachine&) = delete;
    HeadlessMachine& operator=(const HeadlessMachine&) = delete;

    Machine machine() { return Machine{files, console, memory, vga, mouse, kit, clock}; }

    SimCosts costs;
    SimClock clock;
    PosixFiles files;
    StreamConsole console;
    SimMemory memory;
    SimVga vga;
    SimMouse mouse;
    SimSoundKit kit;
};

}  // namespace qivo
