// The built player ended from outside: SIGINT (Ctrl+C), SIGTERM and SIGHUP end the run as Esc
// does, while a movie plays, during the speed test and while the setup program asks its
// question; the setup program never outlives the player. The tests send the signals themselves,
// and every wait is bounded: a player that does not end counts as a failure, not a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/panel_image.h"
#include "host/host_env.h"
#include "shell/player.h"
#include "support/e2e_movies.h"
#include "support/programs.h"
#include "support/terminal.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Long enough that a run which ignored the signal is still playing when the bound is reached.
constexpr uint32_t LONG_MOVIE_FRAMES = 600;  // 40 s at 15 frames a second
constexpr auto START_LIMIT = seconds(60);
constexpr auto END_LIMIT = seconds(20);

std::string banner(const char* line_end = "\n") {
    return std::string(PRODUCT_LINE) + line_end +
           "Plays 320x200 movies with their sound; Space shows the controls." + line_end +
           "Free software for collectors of digital video. No warranty." + line_end;
}

void write_long_movie(const fs::path& path) {
    test::make_movie(test::MovieSpec{.frames = LONG_MOVIE_FRAMES}).writer.write(path);
}

bool ended_with_status(const std::optional<int>& status, int expected) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == expected;
}

// Once the player's sound device takes samples (it plays, or measures with the test movies),
// sends it `signal`: the wait status of its end, or nothing when it did not end in time.
std::optional<int> signal_once_sounding(test::RunningProgram& player,
                                        const test::HostEnvironment& host, int signal) {
    const bool sounding = test::wait_until(
        [&] { return fs::exists(host.sound_file()) && fs::file_size(host.sound_file()) > 0; },
        START_LIMIT);
    EXPECT_TRUE(sounding) << player.err();
    player.send(signal);
    return player.wait_for_end(END_LIMIT);
}

TEST(PlayerOnTheHost, ASignalEndsAMoviePlayingOrTheSpeedTestAsEscDoes) {
    struct Case {
        const char* what;
        bool configured;   // else the speed test plays the long movie
        const char* file;  // the long movie
    };
    const Case cases[] = {
        {"while a movie plays", true, "A.QVO"},
        {"during the speed test", false, "SINGLE.TST"},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signal));
            test::HostEnvironment host;
            const fs::path config = host.dir() / "c" / "KIVRA3.INI";
            if (c.configured) {
                std::ofstream(config) << "S1\r\n";
            }
            test::TempDir scratch;
            write_long_movie(scratch.path() / c.file);
            std::string error;  // with its strip's picture, the run has nothing to say
            ASSERT_TRUE(codec::write_panel_pcx(scratch.path() / "vcr.pcx", error)) << error;

            test::RunningProgram player("qivo", {"A.QVO"}, scratch.path());
            const std::optional<int> status = signal_once_sounding(player, host, signal);

            ASSERT_TRUE(status.has_value()) << "still playing after the signal";
            EXPECT_TRUE(ended_with_status(status, 128 + signal)) << std::hex << *status;
            // Text mode, the closing line, the sound shut down: the end of a quit run, with no
            // error and, after the speed test, no setup program.
            EXPECT_EQ(player.out(), banner() + banner());
            EXPECT_EQ(player.err().find("qivo:"), std::string::npos) << player.err();
            EXPECT_EQ(player.err().find("kv3setup"), std::string::npos) << player.err();
            EXPECT_EQ(fs::exists(config), c.configured);
        }
    }
}

// The player without a configuration and without test movies: it measures class 1 at once and
// starts the setup program, which asks at the terminal.
struct AskingSetup {
    explicit AskingSetup(test::Terminal& terminal)
        : player("qivo", {"A.QVO"}, scratch.path(), {}, {}, terminal.slave(), terminal.slave()) {
        terminal.close_slave();
        asking = test::wait_until(
            [&] { return terminal.text().find("Snapshot directory [") != std::string::npos; },
            START_LIMIT);
    }
    test::HostEnvironment host;
    test::TempDir scratch;
    test::RunningProgram player;
    bool asking = false;
};

TEST(PlayerOnTheHost, ASignalWhileTheSetupProgramAsksEndsBothAndWritesNothing) {
    struct Case {
        const char* what;
        int signal;
        bool to_group;  // as Ctrl+C at the terminal sends it
    };
    const Case cases[] = {
        {"SIGTERM to the player", SIGTERM, false},
        {"SIGHUP to the player", SIGHUP, false},
        {"Ctrl+C at the terminal", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Terminal terminal;
        AskingSetup run(terminal);
        ASSERT_TRUE(run.asking) << terminal.text() << run.player.err();

        if (c.to_group) {
            run.player.send_to_group(c.signal);
        } else {
            run.player.send(c.signal);
        }
        const std::optional<int> status = run.player.wait_for_end(END_LIMIT);

        ASSERT_TRUE(status.has_value()) << "still waiting for the setup program";
        EXPECT_TRUE(ended_with_status(status, 128 + c.signal)) << std::hex << *status;
        EXPECT_TRUE(test::wait_until([&] { return terminal.hung_up(); }, END_LIMIT))
            << "the setup program outlived the player";
        const std::string& shown = terminal.text();
        const std::string closing = banner("\r\n");
        ASSERT_GE(shown.size(), closing.size());
        EXPECT_EQ(shown.substr(shown.size() - closing.size()), closing) << shown;
        EXPECT_FALSE(fs::exists(run.host.dir() / "c" / "KIVRA3.INI"));
        EXPECT_FALSE(fs::exists(run.host.dir() / "c" / "KIVRA3.NEW"));
    }
}

TEST(PlayerOnTheHost, TheSetupProgramEndsWhenThePlayerIsKilled) {
    test::Terminal terminal;
    AskingSetup run(terminal);
    ASSERT_TRUE(run.asking) << terminal.text() << run.player.err();

    run.player.send(SIGKILL);  // no handler, no way out in order: only the child's own tie
    ASSERT_TRUE(run.player.wait_for_end(END_LIMIT).has_value());

    EXPECT_TRUE(test::wait_until([&] { return terminal.hung_up(); }, END_LIMIT))
        << "the setup program outlived the player";
    EXPECT_FALSE(fs::exists(run.host.dir() / "c" / "KIVRA3.INI"));
}

TEST(PlayerOnTheHost, ASecondSignalEndsThePlayerAtOnce) {
    test::HostEnvironment host;
    test::TempDir scratch;
    // The player beside a setup program that ignores the signals handed on to it, so that the
    // first signal leaves the player waiting for it.
    const fs::path player_copy = scratch.path() / "qivo";
    fs::copy_file(test::binary_dir() / "qivo", player_copy);
    {
        std::ofstream setup(scratch.path() / "kv3setup");
        setup << "#!/bin/sh\ntrap '' INT TERM HUP\n: > \"$(dirname \"$0\")/asking\"\nsleep 60\n";
    }
    fs::permissions(scratch.path() / "kv3setup", fs::perms::owner_all);
    test::RunningProgram player(player_copy.string(), {"A.QVO"}, scratch.path());
    ASSERT_TRUE(
        test::wait_until([&] { return fs::exists(scratch.path() / "asking"); }, START_LIMIT))
        << player.out() << player.err();

    player.send(SIGTERM);
    EXPECT_FALSE(player.wait_for_end(seconds(1)).has_value()) << "did not wait for its child";
    player.send(SIGTERM);
    const std::optional<int> status = player.wait_for_end(END_LIMIT);

    ASSERT_TRUE(status.has_value()) << "the second signal did not end the player";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << std::hex << *status;
}

}  // namespace
}  // namespace qivo
