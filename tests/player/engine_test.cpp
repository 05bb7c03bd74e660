// The play modes and single steps, driven pass by pass on the simulated machine.
#include "player/engine.h"

#include <gtest/gtest.h>

#include <memory>

#include "shell/player.h"
#include "support/e2e_movies.h"

namespace qivo {
namespace {

using test::ExpectedMovie;
using test::MovieSpec;

// A player made ready to play, with the engine's passes left to the test.
class EngineRig {
public:
    // Writes each movie as M<i>.QVO into the simulated current directory and lists the names in
    // LIST.LST, one per line. It then sets up sound, graphics, memory and the play list, opens
    // movie 0 and starts PLAY. Each movie's seed is 40 more than the one before, so their pictures
    // differ. A failed step is reported through EXPECT, but the rig still finishes building.
    explicit EngineRig(uint32_t movies) {
        std::string list;
        for (uint32_t i = 0; i < movies; ++i) {
            // Twelve frames with index entries at frames 0, 4 and 8.
            movies_.push_back(test::make_movie(
                MovieSpec{.frames = 12, .key_every = 4, .seed = static_cast<uint8_t>(40 * i)}));
            const std::string name = "M" + std::to_string(i) + ".QVO";
            movies_.back().writer.write(sim_.cwd_path(name));
            list += name + "\n";
        }
        sim_.put_file("LIST.LST", list);
        player_ = std::make_unique<Player>(sim_.machine());
        EXPECT_TRUE(player_->sound().setup_sound());
        player_->screen().enter_graphics_mode();
        EXPECT_TRUE(player_->allocate_playback_memory());
        EXPECT_TRUE(player_->play_list().read_play_list("LIST.LST"));
        EXPECT_TRUE(reader().open_movie(0));
        EXPECT_TRUE(engine().set_play_mode(PlayMode::PLAY));
    }

    Engine& engine() { return player_->engine(); }
    MovieReader& reader() { return player_->reader(); }
    // The frame the reader's playback reports as current, which is the frame on screen.
    uint32_t shown() { return reader().playback().current_frame(); }

    // Runs engine passes until the shown frame reaches the target, up to one million passes so
    // that a stalled engine still lets the loop end. The assert fails if the frame overshot or was
    // never reached; it returns from play_until only, not from the calling test.
    void play_until(uint32_t frame) {
        for (int pass = 0; pass < 1'000'000 && shown() < frame; ++pass) {
            engine().pace_play();
        }
        ASSERT_EQ(shown(), frame);
    }

    // The screen shows this movie's frame, palette and picture.
    bool showing(uint32_t movie, uint32_t frame) {
        // Compares the movie's width-by-height picture area of the screen with the expected
        // picture, and the movie's palette with the start of the DAC.
        const ExpectedMovie& m = movies_[movie];
        return test::picture_rect(sim_.vga.screen_copy(), m.spec.width, m.spec.height) ==
                   m.pictures[frame] &&
               std::equal(m.palette.begin(), m.palette.end(), sim_.vga.dac().begin());
    }

    SimMachine sim_;
    std::vector<ExpectedMovie> movies_;
    std::unique_ptr<Player> player_;
};

// Index entries are at frames 0, 4 and 8, so when play restarts from shown frame 6 it resumes at
// entry 4, with no frames counted as late.
TEST(Engine, StopThenPlayResumesAtTheIndexEntryAtOrBeforeTheShownFrame) {
    EngineRig rig(1);
    rig.play_until(6);
    EXPECT_TRUE(rig.engine().set_play_mode(PlayMode::STOP));
    EXPECT_EQ(rig.shown(), 6u);
    EXPECT_TRUE(rig.showing(0, 6));
    EXPECT_EQ(rig.sim_.kit.samples_in_use(), 0);  // the sound stopped with the pictures

    EXPECT_TRUE(rig.engine().set_play_mode(PlayMode::PLAY));
    EXPECT_EQ(rig.shown(), 4u);
    EXPECT_TRUE(rig.showing(0, 4));
    EXPECT_EQ(rig.engine().late_count(), 0);
}

// After stopping on frame 6, a single step shows frame 7 rather than the frame after the entry at
// 4.
TEST(Engine, LeavingPlayRereadsTheShownFrameSoTheNextStepShowsTheFrameAfterIt) {
    EngineRig rig(1);
    rig.play_until(6);
    rig.engine().set_play_mode(PlayMode::STOP);
    EXPECT_TRUE(rig.engine().step_frame());
    EXPECT_EQ(rig.shown(), 7u);
    EXPECT_TRUE(rig.showing(0, 7));
}

// Steps from frame 0 through frames 1 to 11 one at a time. At frame 11 of the only movie the step
// still succeeds, and the picture stays on frame 11.
TEST(Engine, StepFrameAtTheEndOfTheLastEntryChangesNothing) {
    EngineRig rig(1);
    rig.engine().set_play_mode(PlayMode::STOP);
    for (uint32_t frame = 1; frame < 12; ++frame) {
        ASSERT_TRUE(rig.engine().step_frame());
        ASSERT_EQ(rig.shown(), frame);
        ASSERT_TRUE(rig.showing(0, frame));
    }
    EXPECT_TRUE(rig.engine().step_frame());
    EXPECT_EQ(rig.shown(), 11u);
    EXPECT_TRUE(rig.showing(0, 11));
}

// With two movies, stepping past frame 11 of the first moves the list to index 1 and lands on
// frame 1, not frame 0.
TEST(Engine, StepFrameAtTheEndOfAnEarlierEntryShowsTheNextMoviesSecondFrame) {
    EngineRig rig(2);
    rig.engine().set_play_mode(PlayMode::STOP);
    while (rig.shown() < 11) {
        ASSERT_TRUE(rig.engine().step_frame());
    }
    EXPECT_TRUE(rig.engine().step_frame());
    EXPECT_EQ(rig.reader().list_index(), 1);
    EXPECT_EQ(rig.shown(), 1u);
    EXPECT_TRUE(rig.showing(1, 1));
}

// From frame 9 each rewind step shows the entry before: 8, then 4, then 0. The step after that
// finds nothing earlier, switches the mode to STOP and leaves frame 0 on screen.
TEST(Engine, RewindStopsAtTheFirstEntryOfTheFirstMovie) {
    EngineRig rig(1);
    rig.play_until(9);
    rig.engine().set_play_mode(PlayMode::REWIND);
    const uint32_t expected[] = {8, 4, 0};
    for (uint32_t frame : expected) {
        ASSERT_TRUE(rig.engine().rewind_step());
        EXPECT_EQ(rig.shown(), frame);
        EXPECT_TRUE(rig.showing(0, frame));
    }
    EXPECT_EQ(rig.engine().play_mode(), PlayMode::REWIND);
    EXPECT_TRUE(rig.engine().rewind_step());
    EXPECT_EQ(rig.engine().play_mode(), PlayMode::STOP);
    EXPECT_TRUE(rig.showing(0, 0));
}

// Forward steps jump from one index entry to the next. Rewinding from the second movie's first
// entry opens the first movie at index position 2, which is its entry for frame 8.
TEST(Engine, RewindFromALaterMovieOpensThePreviousAtItsLastEntry) {
    EngineRig rig(2);
    rig.engine().set_play_mode(PlayMode::FORWARD);
    // Entries 4 and 8 of the first movie, then the second movie's first entry.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(rig.engine().forward_step());
    }
    ASSERT_EQ(rig.reader().list_index(), 1);
    EXPECT_TRUE(rig.showing(1, 0));

    rig.engine().set_play_mode(PlayMode::REWIND);
    ASSERT_TRUE(rig.engine().rewind_step());
    EXPECT_EQ(rig.reader().list_index(), 0);
    EXPECT_EQ(rig.reader().index_pos(), 2);
    EXPECT_TRUE(rig.showing(0, 8));
}

// From frame 0, two forward steps reach 4 and then 8. The third finds no later entry, still
// returns true, and changes the mode to STOP.
TEST(Engine, ForwardPastTheLastEntryOfTheLastMovieStopsAndKeepsThePicture) {
    EngineRig rig(1);
    rig.engine().set_play_mode(PlayMode::FORWARD);
    ASSERT_TRUE(rig.engine().forward_step());
    ASSERT_TRUE(rig.engine().forward_step());
    EXPECT_TRUE(rig.showing(0, 8));
    EXPECT_TRUE(rig.engine().forward_step());
    EXPECT_EQ(rig.engine().play_mode(), PlayMode::STOP);
    EXPECT_TRUE(rig.showing(0, 8));
}

TEST(Engine, StepBackGoesToTheEntryBeforeEvenAtTheStart) {
    EngineRig rig(1);
    rig.play_until(5);
    rig.engine().set_play_mode(PlayMode::STOP);
    ASSERT_TRUE(rig.engine().step_back());  // between entries: the entry at or before
    EXPECT_TRUE(rig.showing(0, 4));
    ASSERT_TRUE(rig.engine().step_back());  // on an entry: the one before
    EXPECT_TRUE(rig.showing(0, 0));
    ASSERT_TRUE(rig.engine().step_back());  // at the first entry it stays there
    EXPECT_TRUE(rig.showing(0, 0));
    EXPECT_EQ(rig.engine().play_mode(), PlayMode::STOP);
}

// For each picture size, cut is the expected panel cut line and kept_rows is how many 8-pixel rows
// of the change map stay marked 1. A 160×96 picture has only 12 rows, so every row stays marked.
// For 320×200, 22 of the 25 rows stay marked.
TEST(Engine, PanelCutFollowsThePictureHeight) {
    struct Case {
        uint16_t width, height, cut, kept_rows;
    };
    const Case cases[] = {
        {320, 200, 176, 22}, {320, 176, 172, 20}, {160, 96, 180, 12}, {64, 160, 180, 20}};
    for (const Case& c : cases) {
        // Each case builds its own machine and player, so nothing carries over between sizes. The
        // movie is set directly as the single movie, without a list file.
        SimMachine sim;
        ExpectedMovie movie =
            test::make_movie(MovieSpec{.width = c.width, .height = c.height, .frames = 2});
        movie.writer.write(sim.cwd_path("A.QVO"));
        Player player(sim.machine());
        ASSERT_TRUE(player.sound().setup_sound());
        ASSERT_TRUE(player.allocate_playback_memory());
        player.play_list().set_single_movie("A.QVO");
        // Esc is not wired here: the movie plays to its end.
        player.engine().play_loop();
        EXPECT_EQ(player.engine().panel_cut_line(), c.cut) << c.height;
        const ChangeMap& map = *player.engine().panel_map();
        const int cols = c.width / 8;
        // Checks only the first column of each row, at index r * cols, where cols is the width in
        // 8-pixel columns.
        for (int r = 0; r < c.height / 8; ++r) {
            EXPECT_EQ(map[static_cast<size_t>(r * cols)], r < c.kept_rows ? 1 : 0)
                << c.height << " row " << r;
        }
    }
}

}  // namespace
}  // namespace qivo
