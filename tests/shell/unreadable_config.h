// Configuration files that are there but cannot be read, for the tests of the player and of the
// setup program, which must both leave such a file as it is.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_machine.h"

namespace qivo::test {

struct UnreadableConfig {
    const char* what;
    void (*make)(SimMachine&);  // puts it on the machine's drive C
    const char* reason;         // as the files service gives it
};

// The file itself cannot be opened (as for a normal user without permission: the tests may run
// as the superuser), a directory, a FIFO.
inline constexpr UnreadableConfig UNREADABLE_CONFIGS[] = {
    {"cannot be opened (no permission)",
     [](SimMachine& sim) {
         std::ofstream(sim.drive_c_path("KIVRA3.INI")) << "GD:\\MINE\\ S2";
         sim.files.faults().fail_open = "KIVRA3.INI";
     },
     "simulated open failure"},
    {"a directory",
     [](SimMachine& sim) { std::filesystem::create_directories(sim.drive_c_path("KIVRA3.INI")); },
     "Is a directory"},
    {"a FIFO", [](SimMachine& sim) { ::mkfifo(sim.drive_c_path("KIVRA3.INI").c_str(), 0644); },
     "a named pipe (FIFO), not a file"},
};

}  // namespace qivo::test
