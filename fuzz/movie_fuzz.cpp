// Fuzz target: a movie file played whole through the player on the simulated machine, alone or
// twice over from a play list, with keys and clicks taken from the input's first bytes (show
// the panel, stop, step, step back, rewind, forward, skip, snapshot, volume). Every run must end,
// leave no file open and leave the sound kit as it found it, used by its rules.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_failure.h"
#include "robustness/scripted_input.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    qivo::fuzz::fail("fuzz_movie", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qivo;
    test::FencedMachine machine;
    const test::BoundedRun run = test::play_scripted_input(machine, {data, size});
    const SimMachine& sim = machine.sim;
    if (run.overran) {
        fail("the player did not end after Esc");
    }
    if (run.status != (run.error == ERR_NONE ? EXIT_OK : EXIT_ERROR)) {
        fail("the exit status does not tell the outcome");
    }
    if (run.error != ERR_NONE && run.final_line != error_text(run.error)) {
        fail("the final line is not the error's text");
    }
    if (sim.files.open_files() != 0) {
        fail("a file was left open");
    }
    if (!sim.kit.nothing_running()) {
        fail("the sound kit was left running");
    }
    if (!sim.kit.misuse().empty()) {
        fail(("kit misuse: " + sim.kit.misuse().front()).c_str());
    }
    return 0;
}
