// The run from the banner to the last line: what reaches standard output, in which order the
// machine is left, and how the configuration step and the keyboard take part.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_machine.h"
#include "shell/player.h"
#include "support/e2e_movies.h"

namespace qivo {
namespace {

std::string banner() {
    SimMachine sim;
    Player(sim.machine()).print_banner();
    return sim.console.out();
}

TEST(RunSequence, WithoutASoundDeviceTheBannerIsFollowedByTheKitsErrorAndNothingElse) {
    SimMachine sim;
    test::write_configuration(sim);
    sim.kit.faults().detect_find = 8;
    Player player(sim.machine());
    EXPECT_EQ(player.run("MOVIE.QVO"), EXIT_ERROR);
    EXPECT_EQ(sim.console.out(), banner() + "\nError: Detection System Failed To Find Hardware");
    EXPECT_TRUE(sim.vga.mode_changes().empty());  // the screen mode is never changed
    EXPECT_TRUE(sim.kit.nothing_running());
}

TEST(RunSequence, ShutdownLeavesGraphicsThenPrintsThenReleasesTheSoundDevice) {
    SimMachine sim;
    test::write_configuration(sim);
    test::make_movie(test::MovieSpec{.frames = 3}).writer.write(sim.cwd_path("A.QVO"));
    Player player(sim.machine());
    ASSERT_EQ(player.run("A.QVO"), EXIT_OK);

    EXPECT_EQ(sim.console.out(), banner() + banner());
    EXPECT_EQ(sim.vga.mode_changes(), (std::vector<uint8_t>{VIDEO_MODE_GRAPHICS, VIDEO_MODE_TEXT}));
    const std::vector<std::string>& calls = sim.kit.calls();
    const std::vector<std::string> last_four(calls.end() - 4, calls.end());
    EXPECT_EQ(last_four, (std::vector<std::string>{"kit_timer_remove_event", "kit_timer_uninit",
                                                   "kit_driver_uninit", "kit_digi_uninit"}));
    EXPECT_TRUE(sim.kit.nothing_running());
    EXPECT_EQ(sim.files.open_files(), 0);
}

TEST(RunSequence, EscQuitsWhilePlaying) {
    SimMachine sim;
    test::write_configuration(sim);
    test::make_movie(test::MovieSpec{.frames = 60}).writer.write(sim.cwd_path("LONG.QVO"));
    sim.console.type_at(NANOS_PER_SECOND / 2, {27});
    Player player(sim.machine());
    EXPECT_EQ(player.run("LONG.QVO"), EXIT_OK);
    // Sixty frames would take four seconds; Esc ended the run at half a second.
    EXPECT_LT(sim.clock.now(), NANOS_PER_SECOND);
    EXPECT_LT(player.reader().playback().current_frame(), 59u);
    EXPECT_TRUE(sim.kit.nothing_running());
}

TEST(RunSequence, WithoutAnArgumentTheSpeedClassChoosesTheDemonstration) {
    // Class 2 and no SINGLE.QVO: SINGLE.LST is read as a play list, and without it the run
    // ends with ERR_LIST_OPEN, whose text is empty.
    SimMachine sim;
    test::write_configuration(sim, SPEED_SINGLE);
    Player player(sim.machine());
    EXPECT_EQ(player.run(std::nullopt), EXIT_ERROR);
    EXPECT_EQ(player.errors().code(), ERR_LIST_OPEN);
    EXPECT_EQ(sim.console.out(), banner() + "\n");
    EXPECT_NE(sim.console.err().find("SINGLE.LST"), std::string::npos);

    SimMachine with_list;
    test::write_configuration(with_list, SPEED_SINGLE);
    test::make_movie(test::MovieSpec{.frames = 3}).writer.write(with_list.cwd_path("FIRST.QVO"));
    with_list.put_file("SINGLE.LST", "FIRST.QVO\r\n");
    Player listed(with_list.machine());
    EXPECT_EQ(listed.run(std::nullopt), EXIT_OK);
    EXPECT_EQ(listed.movie_name(), "SINGLE.LST");
}

TEST(RunSequence, ASetupProgramThatWritesNothingEndsTheRunInsteadOfLooping) {
    SimMachine sim;
    sim.files.command_handler = [](std::string_view) { return 0; };
    Player player(sim.machine());
    EXPECT_EQ(player.run("A.QVO"), EXIT_ERROR);
    // No test movie: the setup program is told class 1, once.
    EXPECT_EQ(sim.files.commands_run(), std::vector<std::string>{"KV3SETUP 1"});
    EXPECT_NE(sim.console.out().find("KIVRA3.INI"), std::string::npos);
    EXPECT_FALSE(sim.console.err().empty());
    EXPECT_TRUE(sim.kit.nothing_running());
    EXPECT_EQ(sim.vga.mode(), VIDEO_MODE_TEXT);
}

TEST(RunSequence, ASetupProgramThatWritesTheFileLetsTheRunGoOn) {
    SimMachine sim;
    test::make_movie(test::MovieSpec{.frames = 3}).writer.write(sim.cwd_path("A.QVO"));
    sim.files.command_handler = [&sim](std::string_view command) {
        std::ofstream(sim.drive_c_path("KIVRA3.INI")) << "S" << command.substr(9) << "\r\n";
        return 0;
    };
    Player player(sim.machine());
    EXPECT_EQ(player.run("A.QVO"), EXIT_OK);
    EXPECT_EQ(player.configuration().config().speed_class, SPEED_SLOW);
    // The banner at the start, again before the setup program, and at the end.
    EXPECT_EQ(sim.console.out(), banner() + banner() + banner());
}

}  // namespace
}  // namespace qivo
