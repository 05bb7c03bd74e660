// The machine the player runs on: one reference per service. The host (SDL2 and POSIX) and the
// simulated machine of the tests both hand out one of these.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/sound_kit.h"
#include "platform/vga.h"

namespace qivo {

struct Machine {
    Files& files;
    Console& console;
    ConventionalMemory& memory;
    Vga& vga;
    MouseDriver& mouse;
    SoundKit& kit;
    Interrupts& interrupts;
};

}  // namespace qivo
