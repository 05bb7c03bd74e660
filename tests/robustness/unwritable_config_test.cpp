// The built player on a machine whose drive C cannot be written: the configuration is missing,
// the speed test runs, the real setup program cannot write its file, and the player ends with a
// clear message and an error status after that one setup run, instead of starting it again and
// again. Runs the programs with SDL's stand-in drivers, so no display or sound card is needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sim/sim_machine.h"
#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// The player with SDL's stand-in drivers, its drive C where the test says.
test::ProgramRun run_player(const SimMachine& scratch, const fs::path& drive_c) {
    return test::run_program("qivo", {"FILM.QVO"}, scratch.cwd_path(), {},
                             {"QIVO_DRIVE_C=" + drive_c.string(), "SDL_VIDEODRIVER=dummy",
                              "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
}

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

TEST(UnwritableConfiguration, SetupRunsOnceAndThePlayerEndsWithAMessage) {
    for (const char* program : {"qivo", "kv3setup"}) {
        if (!fs::exists(test::binary_dir() / program)) {
            GTEST_SKIP() << program << " has not been built";
        }
    }
    SimMachine scratch;
    // A file where drive C's directory should be, and a directory that nobody may write in,
    // not even the superuser.
    std::ofstream(scratch.cwd_path("not-a-directory")) << "x";
    for (const fs::path& drive_c : {scratch.cwd_path("not-a-directory") / "c", fs::path("/proc")}) {
        SCOPED_TRACE(drive_c.string());
        const test::ProgramRun run = run_player(scratch, drive_c);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find("The setup program did not write C:\\KIVRA3.INI"), std::string::npos)
            << run.out;
        EXPECT_EQ(count(run.err, "kv3setup: cannot write C:\\KIVRA3.INI"), 1u) << run.err;
        EXPECT_NE(run.err.find("still missing after KV3SETUP 1"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace qivo
