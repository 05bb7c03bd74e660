/*
 * Exercises Player's shell decisions on a SimMachine: whether a name denotes one movie or a play
 * list, the text printed for each error code, which demonstration a speed class selects and where
 * it is found, the taking of playback memory, and how a run ends on its errors. Most run tests
 * first give the machine a configuration with test::write_configuration, then call run or
 * choose_name and inspect the error record and the simulated console. Several checks read the
 * error text as the last line of standard output.
 */
#include "shell/player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "codec/panel_image.h"
#include "platform/sim/sim_machine.h"
#include "support/e2e_movies.h"
#include "support/programs.h"

namespace qivo {
namespace {

// Only the last path component counts, after '/', '\' or a drive's ':'; it names one movie when
// the character after its first dot is Q in either case, so "show.lst.qvo", "trailing.", "NODOT"
// and an empty name do not.
TEST(Player, KindOfNameIsDecidedByTheCharacterAfterTheFirstDotOfTheFileName) {
    struct Case {
        const char* name;
        bool single_movie;
    };
    const Case cases[] = {
        {"intro.qvo", true},        {"INTRO.QVO", true},
        {"film.Qxx", true},         {"SHOW.LST", false},
        {"..\\FILMS\\A.QVO", true},  // the folders' dots do not count
        {"./SLOW.QVO", true},       {"/home/me/my.films/SLOW.QVO", true},
        {"C:INTRO.QVO", true},      {"my.qvo/SHOW.LST", false},
        {"my.qvo/", false},         {"..", false},
        {"show.lst.qvo", false},  // a file name keeps its first '.'
        {"NODOT", false},           {"", false},
        {"trailing.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_single_movie(c.name), c.single_movie) << c.name;
    }
}

TEST(Player, ErrorTextsAsTheFinalLinePrintsThem) {
    struct Case {
        ErrorCode code;
        const char* text;
    };
    // Codes without a text of their own, such as 9, 13, 15 and 0xFFFF, give "internal error"; code
    // 1 gives an empty text.
    const Case cases[] = {
        {0, "no error"},
        {1, ""},
        {2, "memory error play list"},
        {3, "read error play list"},
        {4, "overflow error play list"},
        {5, "read error video"},
        {6, "open error video"},
        {7, "read error index"},
        {8, "could not find index"},
        {9, "internal error"},
        {13, "internal error"},
        {14, "memory error read buffer"},
        {15, "internal error"},
        {0xFFFF, "internal error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(error_text(c.code), c.text) << c.code;
    }
}

TEST(Player, DemonstrationNameBySpeedClass) {
    struct Case {
        uint16_t speed_class;
        const char* movie_present;  // nullptr: none in the current directory
        const char* chosen;
    };
    // With no name given, class 1, 2 or 3 picks SLOW, SINGLE or DOUBLE: that class's .QVO when it
    // is in the current directory, found whatever the case of its name, else its .LST; another
    // class's movie does not count, and a class outside 1 to 3 gives an empty name.
    const Case cases[] = {
        {1, "SLOW.QVO", "SLOW.QVO"},
        {1, nullptr, "SLOW.LST"},
        {2, "single.qvo", "SINGLE.QVO"},
        {2, nullptr, "SINGLE.LST"},
        {3, "DOUBLE.QVO", "DOUBLE.QVO"},
        {3, "SINGLE.QVO", "DOUBLE.LST"},
        {0, "SLOW.QVO", ""},
        {4, nullptr, ""},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        if (c.movie_present != nullptr) {
            sim.put_file(c.movie_present, "x");
        }
        Player player(sim.machine());
        EXPECT_EQ(player.choose_name(std::nullopt, c.speed_class), c.chosen) << c.speed_class;
    }
    SimMachine sim;
    Player player(sim.machine());
    // A name the user gives is returned unchanged, whatever the class.
    EXPECT_EQ(player.choose_name("MINE.QVO", 2), "MINE.QVO");
}

TEST(Player, DemonstrationFromWhereThePlayerKeepsItsFilesWhenTheCurrentDirectoryHasNone) {
    struct Case {
        std::vector<const char*> in_cwd;
        std::vector<const char*> kept;
        std::string chosen;  // a name of `kept` stands for its place there
    };
    // The order these cases show: the current directory before the place where the machine keeps
    // the player's files, there the movie before the play list, and with nothing found anywhere
    // the bare play-list name.
    const Case cases[] = {
        {{}, {"SLOW.QVO", "SLOW.LST"}, "SLOW.QVO"},
        {{}, {"SLOW.LST"}, "SLOW.LST"},
        {{}, {}, "SLOW.LST"},
        // The current directory's own play list comes before a movie kept elsewhere.
        {{"SLOW.LST"}, {"SLOW.QVO"}, "SLOW.LST"},
        {{"SLOW.QVO"}, {"SLOW.QVO"}, "SLOW.QVO"},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        for (const char* name : c.in_cwd) {
            sim.put_file(name, "x");
        }
        std::string expected = c.chosen;
        for (const char* name : c.kept) {
            std::ofstream(sim.data_path(name)) << "x";
            // A kept file is expected as its full host path, and only when the current directory
            // holds nothing; a name found in the current directory stays bare.
            if (c.in_cwd.empty() && c.chosen == name) {
                expected = sim.data_path(name).string();
            }
        }
        Player player(sim.machine());
        EXPECT_EQ(player.choose_name(std::nullopt, SPEED_SLOW), expected);
    }
}

TEST(Player, PlaybackMemoryIsTakenOnceAndItsLossIsReported) {
    SimMachine sim;
    Player player(sim.machine());
    EXPECT_TRUE(player.allocate_playback_memory());
    // The second call keeps the block the first one took rather than taking another.
    EXPECT_TRUE(player.allocate_playback_memory());
    EXPECT_EQ(sim.memory.blocks_taken(), 1u);

    SimMachine starved;
    // A configuration is written so that the run gets past its configuration step and reaches the
    // allocation.
    test::write_configuration(starved);
    starved.memory.refuse = true;
    Player refused(starved.machine());
    EXPECT_EQ(refused.run("A.QVO"), EXIT_ERROR);
    EXPECT_EQ(refused.errors().code(), ERR_READ_BUFFER);
    EXPECT_NE(starved.console.out().find("memory error read buffer\n"), std::string::npos);
}

TEST(Player, MissingPlayListEndsWithAnEmptyLineAndExitStatusOne) {
    SimMachine sim;
    test::write_configuration(sim);
    Player player(sim.machine());
    EXPECT_EQ(player.run("nosuch.lst"), EXIT_ERROR);
    const std::string& out = sim.console.out();
    const std::string banner_end = "No warranty.\n";
    // The banner, then one empty final line.
    ASSERT_GE(out.size(), banner_end.size() + 1);
    EXPECT_EQ(out.substr(out.size() - banner_end.size() - 1), banner_end + "\n");
    EXPECT_EQ(out.rfind(PRODUCT_LINE), 0u);
    EXPECT_NE(sim.console.err().find("nosuch.lst"), std::string::npos);
}

TEST(Player, OverflowingPlayListEndsWithItsText) {
    SimMachine sim;
    test::write_configuration(sim);
    std::string list;
    // Twenty-one entries are more than the play list takes, so reading it overflows.
    for (int i = 0; i < 21; ++i) {
        list += "M" + std::to_string(i) + ".QVO\r\n";
    }
    sim.put_file("BIG.LST", list);
    Player player(sim.machine());
    EXPECT_EQ(player.run("BIG.LST"), EXIT_ERROR);
    const std::string& out = sim.console.out();
    // 25 is the 24 characters of "overflow error play list" plus its newline.
    EXPECT_EQ(out.substr(out.size() - 25), "overflow error play list\n");
}

TEST(Player, ASpeedClassOutsideOneToThreeIsNamedWithItsFile) {
    struct Case {
        const char* file;
        const char* setting;
    };
    const Case cases[] = {
        {"S9\r\n", "S9"},
        {"A220 S0 I7", "S0"},
        {"S-1", "S-1"},
        {"S3 S12x\r\n", "S12x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SimMachine sim;
        // Only the S setting is out of range; with "S3 S12x" it is the later S12x that is named,
        // so the last S setting counts.
        std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << c.file;
        // The class-1 movie and the panel image are present, so neither is what ends the run.
        sim.put_file("SLOW.QVO", "x");
        sim.put_file("vcr.pcx", codec::make_panel_pcx());  // no word about the strip
        Player player(sim.machine());

        EXPECT_EQ(player.run(std::nullopt), EXIT_ERROR);

        // The specified result stands: the play list's error and an empty last line.
        EXPECT_EQ(player.errors().code(), ERR_LIST_OPEN);
        const std::string& out = sim.console.out();
        // 14 characters: "No warranty." (12) and its newline, then the empty final line.
        EXPECT_EQ(out.substr(out.size() - 14), "No warranty.\n\n");
        EXPECT_EQ(sim.console.err(), "qivo: configuration C:\\KIVRA3.INI: speed class " +
                                         std::string(c.setting) +
                                         " is not S1, S2 or S3, so there is no demonstration "
                                         "to play\n");
        // The player leaves the bad configuration file exactly as it was.
        EXPECT_EQ(test::read_file(sim.drive_c_path("KIVRA3.INI")), c.file);
    }
}

}  // namespace
}  // namespace qivo
