/*
 * Checks the kv3setup program, which writes a speed class into C:\KIVRA3.INI, in two ways: as the
 * built executable, started with no terminal and with drive C named in its environment, and as
 * run_setup called in this process on a SimMachine's files, with string streams standing in for
 * the terminal. Each test builds a fresh SimMachine, runs the program, then reads the result back
 * through Configuration or looks at the host directory behind drive C. The cases cover refused
 * command lines, the interactive snapshot-directory prompt, keeping the settings of a file already
 * there, and leaving the present file as it was when reading or writing fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "shell/config.h"
#include "shell/setup_program.h"
#include "shell/unreadable_config.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// The built program, run as the player runs it: standard input not a terminal.
test::ProgramRun run_kv3setup(const SimMachine& sim, const fs::path& drive_c,
                              const std::vector<std::string>& arguments) {
    // Drive C is handed to the built program through QIVO_DRIVE_C, so it writes into the host
    // directory that the test reads afterwards; the program starts in the simulated machine's
    // current directory.
    return test::run_program("kv3setup", arguments, sim.cwd_path(), {},
                             {"QIVO_DRIVE_C=" + drive_c.string()});
}

TEST(Kv3setup, WithoutATerminalWritesTheDefaultsWithTheClass) {
    SimMachine sim;  // its drive C is where the program writes
    const test::ProgramRun run = run_kv3setup(sim, sim.drive_c_path(), {"3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");  // the player's standard output stays its own
    EXPECT_EQ(run.err, "");

    // The written file is parsed back with Configuration, so every setting but the class must
    // equal the value in a default-constructed PlayerConfig.
    Configuration configuration(sim.files, sim.console);
    ASSERT_TRUE(configuration.read_config(CONFIG_FILE_NAME));
    PlayerConfig expected;
    expected.speed_class = 3;
    const PlayerConfig& got = configuration.config();
    EXPECT_EQ(got.speed_class, 3);
    EXPECT_EQ(got.config_p, expected.config_p);
    EXPECT_EQ(got.config_i, expected.config_i);
    EXPECT_EQ(got.config_a, expected.config_a);
    EXPECT_EQ(got.config_d, expected.config_d);
    EXPECT_EQ(got.config_m, expected.config_m);
    EXPECT_EQ(got.snapshot_directory(), "C:\\");
    // Beyond the parsed values, the bytes on the drive must equal the text format_config gives for
    // those defaults, which fixes the file's exact layout.
    EXPECT_EQ(test::read_file(sim.drive_c_path("KIVRA3.INI")), *format_config(expected));
}

TEST(Kv3setup, RefusesABadCommandLineAndWritesNothing) {
    // Each of these must be refused: no argument, classes outside 1 to 3, a non-number, two
    // digits, a sign, and one argument too many.
    const std::vector<std::vector<std::string>> bad = {{},     {"0"},  {"4"},     {"x"},
                                                       {"12"}, {"-1"}, {"2", "3"}};
    for (const std::vector<std::string>& arguments : bad) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        // A fresh machine for each case, so a file left by one case cannot hide a write by the
        // next.
        SimMachine sim;
        const test::ProgramRun run = run_kv3setup(sim, sim.drive_c_path(), arguments);
        EXPECT_EQ(run.status, SETUP_USAGE);
        EXPECT_NE(run.err.find("kv3setup:"), std::string::npos);
        EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")));
    }
    SimMachine sim;
    const test::ProgramRun help = run_kv3setup(sim, sim.drive_c_path(), {"-h"});
    EXPECT_EQ(help.status, 0);
    // rfind with a start of 0 matches only at the beginning, so this is a starts-with check; help
    // exits 0 and still writes no file.
    EXPECT_EQ(help.out.rfind("Usage: kv3setup CLASS\n", 0), 0u) << help.out;
    EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")));
}

TEST(Kv3setup, ReportsADriveItCannotWrite) {
    SimMachine sim;
    // A plain file stands where a directory is needed, and drive C is put beneath it, so
    // C:\KIVRA3.INI cannot be created.
    std::ofstream(sim.drive_c_path("not-a-dir")) << "x";
    const test::ProgramRun run = run_kv3setup(sim, sim.drive_c_path("not-a-dir") / "c", {"2"});
    EXPECT_EQ(run.status, SETUP_FAILED);
    // The message names the file in its drive C form, not the host path, and then gives the
    // reason.
    EXPECT_NE(run.err.find("kv3setup: cannot write C:\\KIVRA3.INI: "), std::string::npos)
        << run.err;
}

// The program in this process, on the simulated machine's files.
struct SetupRun {
    // Exit status returned by run_setup, compared with SETUP_OK, SETUP_FAILED or SETUP_USAGE.
    int status;
    std::string out;
    std::string err;
};

// Runs run_setup directly, feeding `typed` as standard input and collecting both output streams;
// `interactive` tells it whether standard input counts as a terminal, which decides whether it
// asks questions.
SetupRun run_setup_on(SimMachine& sim, std::vector<std::string_view> args, bool interactive,
                      const std::string& typed = "") {
    std::istringstream in(typed);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_setup(args, sim.files, SetupIo{in, out, err, interactive});
    return {status, out.str(), err.str()};
}

std::string snapshot_dir_written(SimMachine& sim) {
    Configuration configuration(sim.files, sim.console);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing function
    // and compile only in functions that return void.
    EXPECT_TRUE(configuration.read_config(CONFIG_FILE_NAME));
    return std::string(configuration.config().snapshot_directory());
}

TEST(Kv3setup, AtATerminalShowsTheClassAndAsksForTheSnapshotDirectory) {
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {"\n", "C:\\"},                               // the default
        {"  C:\\PICS  \r\n", "C:\\PICS\\"},           // trimmed; the closing separator added
        {"C:\\MY PICS\nC:\\PICS\\\n", "C:\\PICS\\"},  // a blank cannot be read back: asked again
    };
    for (const Case& c : cases) {
        SimMachine sim;
        // C:\PICS already exists, so none of these answers leads to the question about making a
        // directory.
        fs::create_directories(sim.drive_c_path("PICS"));
        const SetupRun run = run_setup_on(sim, {"2"}, true, c.typed);
        EXPECT_EQ(run.status, SETUP_OK) << c.typed << run.err;
        EXPECT_NE(run.out.find("Speed class found by the speed test: 2"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Snapshot directory [C:\\]: "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Make it?"), std::string::npos) << run.out;
        EXPECT_EQ(snapshot_dir_written(sim), c.written) << c.typed;
    }
}

TEST(Kv3setup, TheSnapshotDirectoryIsCheckedBeforeItIsWritten) {
    struct Case {
        const char* what;
        const char* typed;
        const char* written;  // nullptr: nothing written, the input ended
        const char* said;     // part of what the user was told
    };
    // Each refused or declined answer is followed by C:\PICS, an existing directory, so the run
    // can still finish; C:\A.INI\SUB lies beneath a file, so making it fails with a "Not made:"
    // reason and the question comes again.
    const Case cases[] = {
        {"a drive that does not exist", "D:\\PICS\nC:\\PICS\n", "C:\\PICS\\",
         "  Not used: there is no drive D: on this machine.\nSnapshot directory [C:\\]: "},
        {"a file", "C:\\A.INI\nC:\\PICS\n", "C:\\PICS\\",
         "  Not used: C:\\A.INI\\ is a file, not a directory.\n"},
        {"made when the user agrees", "C:\\NEW\\ONE\ny\n", "C:\\NEW\\ONE\\",
         "  C:\\NEW\\ONE\\ does not exist. Make it? [Y/n]: "},
        {"made at Enter", "C:\\NEW\n\n", "C:\\NEW\\", "Make it? [Y/n]: "},
        {"asked again when the user declines", "C:\\NEW\nn\nC:\\PICS\n", "C:\\PICS\\",
         "Make it? [Y/n]: Snapshot directory [C:\\]: "},
        {"one that cannot be made", "C:\\A.INI\\SUB\ny\nC:\\PICS\n", "C:\\PICS\\", "  Not made: "},
        {"the input ends at the question", "C:\\NEW\n", nullptr, "Make it? [Y/n]: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine sim;
        fs::create_directories(sim.drive_c_path("PICS"));
        // A.INI is a plain file, used by the cases that name a file or a path beneath one.
        std::ofstream(sim.drive_c_path("A.INI")) << "x";
        const SetupRun run = run_setup_on(sim, {"1"}, true, c.typed);
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        // When the input ends at the make-it question, neither the configuration nor C:\NEW may
        // appear.
        if (c.written == nullptr) {
            EXPECT_EQ(run.status, SETUP_FAILED);
            EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")));
            EXPECT_FALSE(fs::exists(sim.drive_c_path("NEW")));
            continue;
        }
        EXPECT_EQ(run.status, SETUP_OK) << run.err;
        EXPECT_EQ(snapshot_dir_written(sim), c.written);
        // Checked through the simulated file system by its drive C name, so a directory made at
        // the prompt must really exist.
        EXPECT_TRUE(sim.files.is_directory(c.written));
    }
    // A directory declined is not made.
    SimMachine sim;
    fs::create_directories(sim.drive_c_path("PICS"));
    run_setup_on(sim, {"1"}, true, "C:\\NEW\nn\nC:\\PICS\n");
    EXPECT_FALSE(fs::exists(sim.drive_c_path("NEW")));
}

TEST(Kv3setup, AnsweringNothingAtATerminalWritesNothing) {
    SimMachine sim;
    // Input that ends before any answer counts as a cancel: the run fails and leaves no file.
    const SetupRun run = run_setup_on(sim, {"3"}, true, "");
    EXPECT_EQ(run.status, SETUP_FAILED);
    EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")));
}

TEST(Kv3setup, AFileAlreadyThereKeepsItsSettingsButTheClass) {
    SimMachine sim;
    // A lower-case name stands for a file already there; its I, A, G and S settings are read, and
    // only S is replaced by the class given.
    std::ofstream(sim.drive_c_path("kivra3.ini"), std::ios::binary) << "I5 A240 GD:\\SNAP\\ S1";
    const SetupRun run = run_setup_on(sim, {"3"}, false);
    ASSERT_EQ(run.status, SETUP_OK) << run.err;
    Configuration configuration(sim.files, sim.console);
    ASSERT_TRUE(configuration.read_config(CONFIG_FILE_NAME));
    EXPECT_EQ(configuration.config().speed_class, 3);
    EXPECT_EQ(configuration.config().config_i, 5);
    // The A setting is read as hexadecimal: A240 gives 0x240.
    EXPECT_EQ(configuration.config().config_a, 0x240);
    EXPECT_EQ(configuration.config().snapshot_directory(), "D:\\SNAP\\");
    // The same file was rewritten, not a second one of another case made beside it.
    EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")) &&
                 fs::exists(sim.drive_c_path("kivra3.ini")) &&
                 !fs::equivalent(sim.drive_c_path("KIVRA3.INI"), sim.drive_c_path("kivra3.ini")));
}

TEST(Kv3setup, AFailedWriteLeavesThePresentFileWhole) {
    SimMachine sim;
    const std::string before = "GD:\\ S1\r\n";
    std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << before;
    // With a write budget of 4 in the simulated file system, writing the new contents comes up
    // short and the run must fail.
    sim.files.faults().write_budget = 4;
    const SetupRun short_write = run_setup_on(sim, {"2"}, false);
    EXPECT_EQ(short_write.status, SETUP_FAILED);
    EXPECT_NE(short_write.err.find("kv3setup: cannot write C:\\KIVRA3.INI"), std::string::npos)
        << short_write.err;
    EXPECT_EQ(test::read_file(sim.drive_c_path("KIVRA3.INI")), before);
    // Exactly one entry remains in drive C, the original file, so the partly written file was
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(sim.drive_c_path()), fs::directory_iterator()),
              1);  // nothing half-written left beside it

    // The budget is lifted so that the second run fails only because KIVRA3.NEW cannot be created.
    sim.files.faults().write_budget = -1;
    sim.files.faults().fail_create = "KIVRA3.NEW";
    const SetupRun no_new_file = run_setup_on(sim, {"2"}, false);
    EXPECT_EQ(no_new_file.status, SETUP_FAILED);
    // The message names the file that could not be made, where a leftover would be found.
    EXPECT_EQ(no_new_file.err.rfind("kv3setup: cannot write C:\\KIVRA3.INI: C:\\KIVRA3.NEW: ", 0),
              0u)
        << no_new_file.err;
    EXPECT_EQ(test::read_file(sim.drive_c_path("KIVRA3.INI")), before);
}

TEST(Kv3setup, AFileThatIsThereButCannotBeReadIsLeftAsItIs) {
    // Each entry puts on the machine a KIVRA3.INI that is there but cannot be read, along with the
    // reason the program must report.
    for (const test::UnreadableConfig& c : test::UNREADABLE_CONFIGS) {
        SCOPED_TRACE(c.what);
        SimMachine sim;
        c.make(sim);
        // The entry's type is recorded because it need not be a regular file; its contents are
        // compared only when it is one.
        const auto before = fs::status(sim.drive_c_path("KIVRA3.INI")).type();
        const std::string content =
            before == fs::file_type::regular ? test::read_file(sim.drive_c_path("KIVRA3.INI")) : "";
        for (const bool interactive : {false, true}) {
            const SetupRun run = run_setup_on(sim, {"3"}, interactive, "C:\\\n");
            EXPECT_EQ(run.status, SETUP_FAILED);
            EXPECT_EQ(run.err, "kv3setup: cannot read C:\\KIVRA3.INI: " + std::string(c.reason) +
                                   "; it is left as it is (make it readable, or remove it to "
                                   "start afresh)\n");
            EXPECT_EQ(run.out.find("Snapshot directory"), std::string::npos) << run.out;
        }
        EXPECT_EQ(fs::status(sim.drive_c_path("KIVRA3.INI")).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(test::read_file(sim.drive_c_path("KIVRA3.INI")), content);
        }
        // No KIVRA3.NEW is left either, so nothing was written.
        EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.NEW")));
    }
}

TEST(Kv3setup, ALeftoverUnderTheNewNameIsNamedInTheMessage) {
    SimMachine sim;
    // A directory already holds the name the new contents are written to first, so that write
    // cannot start.
    fs::create_directories(sim.drive_c_path("KIVRA3.NEW"));
    const SetupRun run = run_setup_on(sim, {"2"}, false);
    EXPECT_EQ(run.status, SETUP_FAILED);
    // The message gives the leftover's own name and reason, and no configuration file is made.
    EXPECT_EQ(run.err, "kv3setup: cannot write C:\\KIVRA3.INI: C:\\KIVRA3.NEW: Is a directory\n");
    EXPECT_FALSE(fs::exists(sim.drive_c_path("KIVRA3.INI")));
}

}  // namespace
}  // namespace qivo
