// Whole runs of the player on a machine that fails under it: reads that fail or come back short
// in the middle of a movie, a snapshot that cannot be written, a sound device that fails at each
// step of its setup or has no free sample, and play lists that name files that are missing,
// empty or unreadable. Each run ends with the banner or a clear error and leaves nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "robustness/every_kind_movie.h"
#include "robustness/run_checks.h"

namespace qivo {
namespace {

using test::FencedMachine;
using test::Played;

namespace fs = std::filesystem;

const std::vector<uint8_t>& movie_bytes() {
    static const std::vector<uint8_t> bytes = test::make_every_kind_movie().bytes();
    return bytes;
}

bool is_prefix(const std::vector<std::vector<uint8_t>>& part,
               const std::vector<std::vector<uint8_t>>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A machine that reads a byte in 20 us, so that reading the movie is spread over its playing.
struct SlowReadRun {
    FencedMachine machine;
    SimMachine& sim = machine.sim;

    test::RunLimits limits;

    explicit SlowReadRun(const std::vector<uint8_t>& actions = {}) {
        test::load_movie(sim, movie_bytes(), !actions.empty());
        sim.costs.file_byte_read = 20'000;
        if (!actions.empty()) {
            limits.quit_at = test::quit_after_actions(machine, actions);
        }
    }
    Played play() { return test::play_loaded_movie(machine, limits); }
};

TEST(MachineFaults, ReadsThatStartFailingMidMovieEndItWithWhatWasRead) {
    const Played intact = SlowReadRun().play();
    ASSERT_EQ(intact.run.status, EXIT_OK);
    ASSERT_GE(intact.pictures.size(), size_t{test::EVERY_KIND_FRAMES});

    for (const bool fail : {true, false}) {
        for (Nanos at = 0; at < 300 * test::MILLISECOND; at += 5 * test::MILLISECOND) {
            SCOPED_TRACE(std::string(fail ? "reads fail" : "reads deliver nothing") + " from " +
                         std::to_string(at / test::MILLISECOND) + " ms");
            SlowReadRun run;
            FileFaults& faults = run.sim.files.faults();
            run.machine.script.at(at, [&faults, fail] {
                if (fail) {
                    faults.fail_reads = true;
                } else {
                    faults.read_budget = 0;
                }
            });
            const Played played = run.play();
            ASSERT_FALSE(played.run.overran);
            // What was read plays as it would have; the rest is left out. Reading again at the
            // shown frame, as leaving PLAY does (also for the end), then meets the failure.
            EXPECT_TRUE(is_prefix(played.pictures, intact.pictures));
            if (played.run.status != EXIT_OK) {
                EXPECT_EQ(played.run.final_line.find("read error"), 0u) << played.err;
            }
        }
    }
}

TEST(MachineFaults, ReadsThatComeBackShortWhileSeekingEndCleanly) {
    // Stop, rewind, step back, steps and play again, while the reads run dry one budget after
    // another.
    const std::vector<uint8_t> seeking = {
        test::ACT_SPACE,     test::ACT_ENTER,     test::ACT_CLICK + 0, test::ACT_CLICK + 1,
        test::ACT_CLICK + 4, test::ACT_CLICK + 4, test::ACT_CLICK + 6, test::ACT_CLICK + 3,
    };
    for (int64_t budget = 0; budget < static_cast<int64_t>(movie_bytes().size()) + 2000;
         budget += 97) {
        SCOPED_TRACE("reads deliver " + std::to_string(budget) + " bytes");
        SlowReadRun run(seeking);
        run.sim.files.faults().read_budget = budget;
        const Played played = run.play();
        ASSERT_FALSE(played.run.overran);
        if (played.run.status != EXIT_OK) {
            EXPECT_EQ(played.run.final_line.find("read error"), 0u) << played.run.final_line;
        }
    }
}

TEST(MachineFaults, SnapshotThatCannotBeWrittenLeavesNoFileAndPlayingGoesOn) {
    // The panel, the snapshot button, then the movie plays on to its end.
    const std::vector<uint8_t> snapshot = {test::ACT_SPACE, test::ACT_CLICK + 7};
    struct Case {
        const char* what;
        const char* fail_create;
        int64_t write_budget;
    };
    const Case cases[] = {
        {"written", "", -1},
        {"create fails", "QIVO0001.PCX", -1},
        {"disk full after the header", "", 128 + 700},
        {"disk full at the palette", "", 3000},
    };
    std::vector<std::vector<uint8_t>> written_pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FencedMachine machine;
        SimMachine& sim = machine.sim;
        test::load_movie(sim, movie_bytes());
        sim.files.faults().fail_create = c.fail_create;
        sim.files.faults().write_budget = c.write_budget;
        test::RunLimits limits;
        limits.quit_at = test::quit_after_actions(machine, snapshot);
        const test::BoundedRun run = test::run_bounded(machine, test::MOVIE_NAME, limits);
        test::expect_clean_end(sim, run);
        EXPECT_EQ(run.status, EXIT_OK);
        const fs::path file = sim.drive_c_path("QIVO0001.PCX");
        const bool written = c.fail_create[0] == '\0' && c.write_budget < 0;
        if (written) {
            // The header, the picture, the palette mark and the palette.
            ASSERT_TRUE(fs::exists(file));
            EXPECT_GT(fs::file_size(file), 128u + 200u + 769u);
        } else {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_NE(sim.console.err().find("QIVO0001.PCX"), std::string::npos)
                << sim.console.err();
        }
        // Playing went on to the movie's last frame either way: the same pictures as when the
        // snapshot was written.
        const std::vector<std::vector<uint8_t>> pictures = test::shown_pictures(sim.vga, 32, 8);
        if (written) {
            written_pictures = pictures;
            ASSERT_GE(pictures.size(), size_t{test::EVERY_KIND_FRAMES});
        } else {
            EXPECT_EQ(pictures, written_pictures);
        }
    }
}

TEST(MachineFaults, SoundDeviceFailingAtEachSetupStepEndsTheRunInTextMode) {
    struct Case {
        KitError SimKitFaults::*step;
        KitError code;
        const char* text;
    };
    const Case cases[] = {
        {&SimKitFaults::detect_init, 15, "HMI*.386 File Open Failure"},
        {&SimKitFaults::detect_find, 8, "Detection System Failed To Find Hardware"},
        {&SimKitFaults::detect_settings, 17, "Incorrect IRQ"},
        // The digital system's and the timer's own results are not looked at: their failure
        // shows when the driver cannot be loaded.
        {&SimKitFaults::digi_init, 5, "Specified Driver Is Not Loaded"},
        {&SimKitFaults::timer_init, 5, "Specified Driver Is Not Loaded"},
        {&SimKitFaults::driver_init, 11, "No Handles Available"},
        {&SimKitFaults::timer_add_event, 11, "No Handles Available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FencedMachine machine;
        SimMachine& sim = machine.sim;
        test::load_movie(sim, movie_bytes());
        sim.kit.faults().*c.step = c.code;
        const test::BoundedRun run = test::run_bounded(machine, test::MOVIE_NAME);
        EXPECT_FALSE(run.overran);
        EXPECT_TRUE(sim.kit.nothing_running());
        EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
        EXPECT_EQ(sim.files.open_files(), 0);
        EXPECT_EQ(run.status, EXIT_ERROR);
        const std::string& out = sim.console.out();
        const std::string error_line = std::string("\nError: ") + c.text;
        ASSERT_GE(out.size(), error_line.size());
        EXPECT_EQ(out.substr(out.size() - error_line.size()), error_line);
        EXPECT_EQ(out.find(PRODUCT_LINE), 0u);
        EXPECT_TRUE(sim.vga.shown().empty()) << "the screen mode was changed";
    }
}

TEST(MachineFaults, PlayListEntriesThatCannotBePlayedEndTheRunAfterThoseBefore) {
    struct Case {
        const char* what;
        const char* entry;
        const char* final_line;
    };
    const Case cases[] = {
        {"missing", "GONE.QVO", "open error video"},
        {"empty", "EMPTY.QVO", "read error video"},
        {"cannot be opened", "LOCKED.QVO", "open error video"},
        {"a directory", "DIR.QVO", "open error video"},
        {"only a header", "HEADER.QVO", "read error video"},
    };
    const Played alone = test::play_movie_bytes(movie_bytes());
    ASSERT_EQ(alone.run.status, EXIT_OK);
    for (const Case& c : cases) {
        for (const bool first : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (first ? ", first entry" : ", second entry"));
            FencedMachine machine;
            SimMachine& sim = machine.sim;
            test::install_player_files(sim, false);
            sim.vga.record_shown(true);
            sim.put_file("GOOD.QVO", movie_bytes());
            sim.put_file("EMPTY.QVO", std::vector<uint8_t>{});
            sim.put_file("LOCKED.QVO", movie_bytes());
            sim.put_file("HEADER.QVO",
                         std::vector<uint8_t>(movie_bytes().begin(), movie_bytes().begin() + 256));
            fs::create_directory(sim.cwd_path("DIR.QVO"));
            sim.files.faults().fail_open = "LOCKED.QVO";
            sim.put_file("SHOW.LST", first ? std::string(c.entry) + "\r\nGOOD.QVO\r\n"
                                           : std::string("GOOD.QVO\r\n") + c.entry + "\r\n");

            const test::BoundedRun run = test::run_bounded(machine, "SHOW.LST");
            test::expect_clean_end(sim, run);
            EXPECT_EQ(run.status, EXIT_ERROR);
            EXPECT_EQ(run.final_line, c.final_line);
            EXPECT_NE(sim.console.err().find(c.entry), std::string::npos) << sim.console.err();
            const std::vector<std::vector<uint8_t>> pictures = test::shown_pictures(sim.vga, 32, 8);
            if (first) {
                EXPECT_LE(pictures.size(), 1u);
            } else {
                // The good movie before it played whole.
                EXPECT_EQ(pictures, alone.pictures);
            }
        }
    }
}

TEST(MachineFaults, PlayListThatCannotBeReadEndsWithItsOwnError) {
    struct Case {
        const char* what;
        std::function<void(SimMachine&)> damage;
        const char* final_line;
    };
    const Case cases[] = {
        {"cannot be opened", [](SimMachine& sim) { sim.files.faults().fail_open = "SHOW.LST"; },
         ""},
        {"read fails", [](SimMachine& sim) { sim.files.faults().fail_reads = true; },
         "read error play list"},
        {"a directory", [](SimMachine& sim) { fs::create_directory(sim.cwd_path("SHOW.LST")); },
         ""},
        {"no names", [](SimMachine& sim) { sim.put_file("SHOW.LST", "# nothing\r\n\r\n"); },
         "open error video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FencedMachine machine;
        SimMachine& sim = machine.sim;
        test::install_player_files(sim, false);
        sim.put_file("GOOD.QVO", movie_bytes());
        c.damage(sim);
        if (!fs::exists(sim.cwd_path("SHOW.LST"))) {
            sim.put_file("SHOW.LST", "GOOD.QVO\r\n");
        }
        const test::BoundedRun run = test::run_bounded(machine, "SHOW.LST");
        test::expect_clean_end(sim, run);
        EXPECT_EQ(run.status, EXIT_ERROR);
        EXPECT_EQ(run.final_line, c.final_line);
    }
}

// A sound kit with no free sample never reports a block played: each frame counts as late and
// the next one follows, so the movie still ends by itself, without sound. (Frames behind the
// sound are decoded without being drawn, so of this movie only its key frames are seen.)
TEST(MachineFaults, WithoutAFreeSampleTheMovieStillEndsByItself) {
    FencedMachine machine;
    SimMachine& sim = machine.sim;
    test::load_movie(sim, movie_bytes(), false);
    sim.kit.faults().samples_busy = true;
    uint16_t late = 0;
    const test::RunLimits limits;
    const test::BoundedRun run =
        test::run_bounded(machine, test::MOVIE_NAME, limits,
                          [&late](Player& player) { late = player.engine().late_count(); });
    test::expect_clean_end(sim, run);
    EXPECT_EQ(run.status, EXIT_OK);
    EXPECT_LT(sim.clock.now(), limits.quit_at) << "ended by Esc";
    EXPECT_GT(late, 0);
    EXPECT_TRUE(sim.kit.heard().empty());
}

// The speed test polls no key: a test movie whose sound never starts still ends, late, and the
// machine is taken for the slowest class.
TEST(MachineFaults, WithoutAFreeSampleTheSpeedTestStillEnds) {
    FencedMachine machine;
    SimMachine& sim = machine.sim;
    sim.put_file("SINGLE.TST", movie_bytes());
    sim.put_file(test::MOVIE_NAME, movie_bytes());
    sim.files.command_handler = [&sim](std::string_view) {
        test::install_player_files(sim, false);
        return 0;
    };
    sim.kit.faults().samples_busy = true;
    const test::BoundedRun run = test::run_bounded(machine, test::MOVIE_NAME);
    test::expect_clean_end(sim, run);
    EXPECT_EQ(sim.files.commands_run(), std::vector<std::string>{"KV3SETUP 1"});
}

}  // namespace
}  // namespace qivo
