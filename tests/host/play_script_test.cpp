// `make play` on a machine without a display or a sound device: tools/play.sh runs the player
// through SDL's stand-ins, and the sound it plays goes to one file under the build directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

TEST(PlayScript, WithoutASoundDeviceTheSoundGoesUnderTheBuildDirectoryReplacedEachRun) {
    if (fs::exists("/dev/snd")) {
        GTEST_SKIP() << "this machine has a sound card, so the script plays through it";
    }
    test::TempDir root;
    const fs::path build = root.path() / "build";
    const fs::path temporary = root.path() / "tmp";
    fs::create_directories(build);
    fs::create_directories(temporary);
    fs::create_directories(root.path() / "c");
    for (const char* program : {"qvo", "qivo"}) {
        fs::create_symlink(test::binary_dir() / program, build / program);
    }
    // A speed class that names no demonstration: the run ends at once, after the sound device
    // was opened.
    std::ofstream(root.path() / "c" / "KIVRA3.INI") << "S9";
    const fs::path sound = build / "play-sound.raw";
    std::ofstream(sound) << "from the run before";

    const std::string command =
        "cd '" + root.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
        "XDG_RUNTIME_DIR=/nonexistent TMPDIR='" + temporary.string() + "' QIVO_DRIVE_C='" +
        (root.path() / "c").string() + "' bash '" +
        (test::source_dir() / "tools" / "play.sh").string() + "' build >out.txt 2>err.txt";
    std::system(command.c_str());

    const std::string said = test::read_file(root.path() / "err.txt");
    EXPECT_TRUE(fs::is_empty(temporary)) << said;
    ASSERT_TRUE(fs::exists(sound)) << said;
    EXPECT_EQ(test::read_file(sound).find("from the run before"), std::string::npos);
    EXPECT_NE(said.find("the sound went to " + sound.string()), std::string::npos) << said;
}

}  // namespace
}  // namespace qivo
