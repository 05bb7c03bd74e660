// Whole runs of the player on the simulated machine, in virtual time: what the monitor showed and
// what the speaker played, against the movies' own content.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "shell/player.h"
#include "support/e2e_movies.h"

namespace qivo {
namespace {

using test::ExpectedMovie;
using test::MovieSpec;
using test::Sound;

std::vector<int> every_frame(uint32_t count) {
    std::vector<int> frames(count);
    std::iota(frames.begin(), frames.end(), 0);
    return frames;
}

// The speaker heard every block in order without a gap or a repeat, up to the last frame, whose
// sound stops as soon as the last picture is on the screen.
void expect_heard_in_order(const std::vector<uint8_t>& heard,
                           const std::vector<ExpectedMovie>& movies) {
    std::vector<uint8_t> expected;
    size_t position = 0;
    for (const ExpectedMovie& movie : movies) {
        const std::vector<uint8_t> whole = test::all_samples(movie, 0, movie.spec.frames - 1);
        ASSERT_GE(heard.size(), position + whole.size());
        ASSERT_TRUE(
            std::equal(whole.begin(), whole.end(), heard.begin() + static_cast<long>(position)))
            << "movie with seed " << int(movie.spec.seed);
        position += whole.size();
        const std::vector<uint8_t>& last = movie.sounds.back();
        size_t cut = 0;
        while (cut < last.size() && position < heard.size() && heard[position] == last[cut]) {
            ++cut;
            ++position;
        }
    }
    EXPECT_EQ(position, heard.size()) << "samples after the last frame's sound";
}

struct PlayOutcome {
    int status;
    uint16_t late_count;
};

PlayOutcome play(SimMachine& sim, const std::string& name) {
    sim.vga.record_shown(true);
    test::write_configuration(sim);
    Player player(sim.machine());
    const int status = player.run(name);
    return {status, player.engine().late_count()};
}

TEST(Playing, SingleMovieShowsEveryFrameInStepWithItsSound) {
    SimMachine sim;
    const ExpectedMovie movie = test::make_movie(MovieSpec{});
    movie.writer.write(sim.cwd_path("MOVIE.QVO"));

    const PlayOutcome run = play(sim, "MOVIE.QVO");

    EXPECT_EQ(run.status, EXIT_OK);
    EXPECT_EQ(run.late_count, 0);
    EXPECT_EQ(test::frames_seen(sim.vga.shown(), movie), every_frame(movie.spec.frames));
    expect_heard_in_order(sim.kit.heard(), {movie});
    EXPECT_EQ(sim.kit.samples_in_use(), 0);
    EXPECT_TRUE(sim.kit.nothing_running());
    // The banner at the start and again at the end; the screen back in text mode.
    const std::string banner_line = std::string(PRODUCT_LINE) + "\n";
    EXPECT_EQ(sim.console.out().find(banner_line), 0u);
    EXPECT_NE(sim.console.out().find(banner_line, 1), std::string::npos);
    EXPECT_EQ(sim.vga.mode(), VIDEO_MODE_TEXT);
}

TEST(Playing, PlayListPlaysEachMovieFromItsFirstFrameWithItsOwnSound) {
    SimMachine sim;
    const std::vector<ExpectedMovie> movies = {
        test::make_movie(MovieSpec{.width = 64,
                                   .height = 32,
                                   .frames = 9,
                                   .key_every = 4,
                                   .sound = Sound::PLAIN,
                                   .seed = 1}),
        test::make_movie(MovieSpec{.width = 160,
                                   .height = 96,
                                   .frames = 8,
                                   .key_every = 5,
                                   .sound = Sound::ADPCM,
                                   .seed = 2}),
        test::make_movie(MovieSpec{.width = 320,
                                   .height = 200,
                                   .frames = 7,
                                   .key_every = 3,
                                   .sound = Sound::PLAIN,
                                   .seed = 3}),
    };
    std::string list = "# three films\r\n";
    for (size_t i = 0; i < movies.size(); ++i) {
        const std::string name = "PART" + std::to_string(i) + ".QVO";
        movies[i].writer.write(sim.cwd_path(name));
        list += name + "\r\n";
    }
    sim.put_file("SHOW.LST", list);

    const PlayOutcome run = play(sim, "SHOW.LST");

    EXPECT_EQ(run.status, EXIT_OK);
    EXPECT_EQ(run.late_count, 0);
    // Each movie's frames appear in order; the shown pictures of the other movies match none.
    for (const ExpectedMovie& movie : movies) {
        std::vector<int> seen = test::frames_seen(sim.vga.shown(), movie);
        seen.erase(std::remove(seen.begin(), seen.end(), -1), seen.end());
        EXPECT_EQ(seen, every_frame(movie.spec.frames)) << movie.spec.width;
    }
    expect_heard_in_order(sim.kit.heard(), movies);
}

TEST(Playing, SlowReaderMakesFramesLateButDecodesEveryOne) {
    SimMachine sim;
    // Reading one frame takes longer than playing its sound.
    sim.costs.file_byte_read = 200'000;
    const ExpectedMovie movie = test::make_movie(MovieSpec{.frames = 10, .key_every = 100});
    movie.writer.write(sim.cwd_path("SLOW.QVO"));

    const PlayOutcome run = play(sim, "SLOW.QVO");

    EXPECT_EQ(run.status, EXIT_OK);
    EXPECT_GT(run.late_count, 0);
    // Frames are drawn in order, never out of it, and the movie ends on its last frame: since
    // every block frame builds on the one before, that picture is right only if every frame was
    // decoded.
    const std::vector<int> seen = test::frames_seen(sim.vga.shown(), movie);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0);
    EXPECT_EQ(seen.back(), static_cast<int>(movie.spec.frames) - 1);
}

TEST(Playing, MovieWithoutSoundKeepsItsFrameRate) {
    SimMachine sim;
    const ExpectedMovie movie = test::make_movie(
        MovieSpec{.frames = 21, .key_every = 7, .sound = Sound::NONE, .frame_rate = 1000});
    movie.writer.write(sim.cwd_path("QUIET.QVO"));

    const PlayOutcome run = play(sim, "QUIET.QVO");
    EXPECT_EQ(run.status, EXIT_OK);

    // Twenty frame times of 100 ms lie between the first picture and the last.
    std::optional<Nanos> first, last;
    for (const ShownPicture& shown : sim.vga.shown()) {
        const std::vector<uint8_t> rect = test::picture_rect(shown.screen, 32, 16);
        if (rect == movie.pictures.front() && !first) {
            first = shown.when;
        }
        if (rect == movie.pictures.back() && !last) {
            last = shown.when;
        }
    }
    ASSERT_TRUE(first && last);
    const double seconds = static_cast<double>(*last - *first) / NANOS_PER_SECOND;
    EXPECT_NEAR(seconds, 2.0, 0.1);
    EXPECT_EQ(test::frames_seen(sim.vga.shown(), movie), every_frame(movie.spec.frames));
}

TEST(Playing, UnplayableMoviesEndWithTheirErrorText) {
    struct Case {
        const char* what;
        bool write_file;
        bool no_index;
        const char* final_line;
    };
    const Case cases[] = {
        {"missing movie", false, false, "open error video\n"},
        {"movie without an index", true, true, "could not find index\n"},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        ExpectedMovie movie = test::make_movie(MovieSpec{});
        if (c.no_index) {
            movie.writer.set_index_offset(0);
        }
        if (c.write_file) {
            movie.writer.write(sim.cwd_path("BAD.QVO"));
        }
        const PlayOutcome run = play(sim, "BAD.QVO");
        EXPECT_EQ(run.status, EXIT_ERROR) << c.what;
        const std::string& out = sim.console.out();
        ASSERT_GE(out.size(), strlen(c.final_line)) << c.what;
        EXPECT_EQ(out.substr(out.size() - strlen(c.final_line)), c.final_line) << c.what;
        EXPECT_NE(sim.console.err().find("BAD.QVO"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace qivo
