#include "platform/sim/headless_machine.h"

#include <utility>

namespace qivo {

HeadlessMachine::HeadlessMachine(DosNames names, std::ostream* out, std::ostream* err)
    // The tools run no programs, so the command interpreter has no directory of its own.
    : files(std::move(names), std::filesystem::path()),
      console(out, err),
      vga(clock, costs),
      mouse(clock, costs),
      kit(clock, costs) {
    // Nothing reads back what was heard, and a long movie would keep all of it.
    kit.set_recording(false);
}

}  // namespace qivo
