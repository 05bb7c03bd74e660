// The built player on a machine whose drive C cannot be written: the configuration is missing,
// the speed test runs, the real setup program cannot write its file, and the player ends with a
// clear message and an error status after that one setup run, instead of starting it again and
// again. Runs the programs with SDL's stand-in drivers, so no display or sound card is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/sim_machine.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun run_player(const SimMachine& scratch, const fs::path& drive_c) {
    const fs::path out = scratch.cwd_path("stdout.txt");
    const fs::path err = scratch.cwd_path("stderr.txt");
    const fs::path status = scratch.cwd_path("status.txt");
    // A minute is far more than a run that fails to find its movies needs: the timeout only
    // turns a hang into a failure.
    const std::string command =
        "cd '" + scratch.cwd_path().string() + "' && QIVO_DRIVE_C='" + drive_c.string() +
        "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 60 '" +
        (test::binary_dir() / "qivo").string() + "' FILM.QVO </dev/null >'" + out.string() +
        "' 2>'" + err.string() + "'; echo $? >'" + status.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {-1, "", "the shell could not run the player"};
    }
    return {std::stoi(slurp(status)), slurp(out), slurp(err)};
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
        const ProgramRun run = run_player(scratch, drive_c);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find("The setup program did not write C:\\KIVRA3.INI"), std::string::npos)
            << run.out;
        EXPECT_EQ(count(run.err, "kv3setup: cannot write C:\\KIVRA3.INI"), 1u) << run.err;
        EXPECT_NE(run.err.find("still missing after KV3SETUP 1"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace qivo
