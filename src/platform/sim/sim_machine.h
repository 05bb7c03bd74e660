// The simulated machine: every platform service over one virtual clock, its files in a fresh
// temporary directory that goes away with it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_costs.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_sound_kit.h"
#include "platform/sim/sim_vga.h"

namespace qivo {

class SimMachine {
public:
    SimMachine();
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    Machine machine() { return Machine{files, console, memory, vga, mouse, kit, clock}; }

    // Host paths of the machine's current directory, of its drive C, and of the place where it
    // keeps the player's own files (as an installed player has them).
    std::filesystem::path cwd_path(const std::string& name = "") const;
    std::filesystem::path drive_c_path(const std::string& name = "") const;
    std::filesystem::path data_path(const std::string& name = "") const;
    // Writes a file into the current directory.
    void put_file(const std::string& name, const std::string& bytes) const;
    void put_file(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path root_;  // first: the files service is built inside it

public:
    SimCosts costs;
    SimClock clock;
    SimFiles files;
    SimConsole console;
    SimMemory memory;
    SimVga vga;
    SimMouse mouse;
    SimSoundKit kit;
};

}  // namespace qivo
