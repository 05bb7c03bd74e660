// The built setup program at a terminal, answered as a user answers it: the snapshot directory it
// is told is checked before it is written. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/programs.h"
#include "support/terminal.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr auto ANSWER_LIMIT = seconds(30);

TEST(SetupAtATerminal, AsksAgainUntilTheSnapshotDirectoryIsThereOrMadeWithConsent) {
    test::TempDir scratch;
    const fs::path drive_c = scratch.path() / "c";
    fs::create_directories(drive_c);
    test::Terminal terminal;
    test::RunningProgram setup("kv3setup", {"2"}, scratch.path(), {},
                               {"QIVO_DRIVE_C=" + drive_c.string()}, terminal.slave(),
                               terminal.slave());
    terminal.close_slave();

    // Each answer once the program has shown what comes before it.
    struct Step {
        const char* shown;
        const char* typed;
    };
    const Step steps[] = {
        {"Snapshot directory [C:\\]: ", "D:\\PICS\n"},
        {"there is no drive D: on this machine.\r\nSnapshot directory [C:\\]: ", "C:\\NEW\n"},
        {"C:\\NEW\\ does not exist. Make it? [Y/n]: ", "n\n"},
        {"n\r\nSnapshot directory [C:\\]: ", "C:\\NEW\\ONE\n"},
        {"C:\\NEW\\ONE\\ does not exist. Make it? [Y/n]: ", "y\n"},
    };
    size_t seen = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        const bool asked = test::wait_until(
            [&] { return terminal.text().find(step.shown, seen) != std::string::npos; },
            ANSWER_LIMIT);
        ASSERT_TRUE(asked) << terminal.text() << setup.err();
        seen = terminal.text().find(step.shown, seen) + std::string(step.shown).size();
        terminal.type(step.typed);
    }
    const std::optional<int> status = setup.wait_for_end(ANSWER_LIMIT);
    ASSERT_TRUE(status.has_value()) << terminal.text();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << setup.err();
    EXPECT_NE(terminal.text().find("Settings written to C:\\KIVRA3.INI."), std::string::npos)
        << terminal.text();

    // Only the directory agreed to was made, and only it was written.
    const std::string written = test::read_file(drive_c / "KIVRA3.INI");
    EXPECT_NE(written.find("GC:\\NEW\\ONE\\"), std::string::npos) << written;
    EXPECT_EQ(written.find("D:"), std::string::npos) << written;
    EXPECT_TRUE(fs::is_directory(drive_c / "NEW" / "ONE"));
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        EXPECT_EQ(entry.path().filename().string().find("PICS"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace qivo
