// The player program on the host, with SDL's offscreen video and disk audio: a whole movie
// reaches the sound file, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "host/host_env.h"
#include "shell/player.h"
#include "support/e2e_movies.h"
#include "support/programs.h"

namespace qivo {
namespace {

TEST(PlayerOnTheHost, PlaysAMovieToItsEndWithEverySampleOnTheSoundDevice) {
    test::HostEnvironment host;
    std::ofstream(host.dir() / "c" / "KIVRA3.INI") << "S3\r\n";
    const test::ExpectedMovie movie = test::make_movie(test::MovieSpec{.frames = 12});
    test::TempDir scratch;
    movie.writer.write(scratch.path() / "MOVIE.QVO");

    const test::ProgramRun run = test::run_program("qivo", {"MOVIE.QVO"}, scratch.path());

    EXPECT_EQ(run.status, 0) << run.err;
    const std::string banner =
        std::string(PRODUCT_LINE) +
        "\nPlays 320x200 movies with their sound; Space shows the controls.\n"
        "Free software for collectors of digital video. No warranty.\n";
    EXPECT_EQ(run.out, banner + banner);
    // The device heard every block but the last frame's, which stops with the last picture, in
    // order and without a gap; silence may stand before and after.
    const std::string heard = test::read_file(host.sound_file());
    const std::vector<uint8_t> expected = test::all_samples(movie, 0, movie.spec.frames - 1);
    const auto found = std::search(heard.begin(), heard.end(), expected.begin(), expected.end(),
                                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    EXPECT_NE(found, heard.end()) << "heard " << heard.size() << " samples";
}

}  // namespace
}  // namespace qivo
