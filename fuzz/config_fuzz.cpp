// Fuzz target: the configuration file read as the player reads it, and any text parsed as a
// configuration. Whatever it holds, reading succeeds; and a configuration that format_config can
// write reads back to exactly the same values.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_failure.h"
#include "platform/sim/sim_machine.h"
#include "platform/stream_console.h"
#include "shell/config.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    qivo::fuzz::fail("fuzz_config", what);
}

bool same(const qivo::PlayerConfig& a, const qivo::PlayerConfig& b) {
    return a.config_p == b.config_p && a.config_i == b.config_i && a.config_a == b.config_a &&
           a.config_d == b.config_d && a.config_m == b.config_m && a.speed_class == b.speed_class &&
           a.snapshot_directory() == b.snapshot_directory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qivo;
    static SimMachine sim;
    // Nothing kept: a shared console would gather the lines of millions of runs.
    StreamConsole console(nullptr, nullptr);
    {
        std::ofstream file(sim.drive_c_path("KIVRA3.INI"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Configuration configuration(sim.files, console);
    if (!configuration.read_config(CONFIG_FILE_NAME)) {
        fail("a configuration file that exists was not read");
    }
    if (sim.files.open_files() != 0) {
        fail("the configuration file was left open");
    }

    // The whole input as text, past the 128 bytes the file gives: long G values and all.
    Configuration parsed(sim.files, console);
    parsed.parse_config(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const Configuration* read : {&configuration, &parsed}) {
        const std::optional<std::string> line = format_config(read->config());
        if (!line) {
            continue;
        }
        Configuration again(sim.files, console);
        again.parse_config(*line);
        if (!same(again.config(), read->config())) {
            fail("a written configuration reads back differently");
        }
    }
    return 0;
}
