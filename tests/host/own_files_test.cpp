// The player finds its own files wherever it is started: a player in a folder of its own, with
// its control strip's picture and its demonstration beside it, started from an empty directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/panel_image.h"
#include "host/host_env.h"
#include "support/e2e_movies.h"
#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

TEST(OwnFiles, APlayerStartedElsewherePlaysTheDemonstrationBesideItWithItsStrip) {
    test::HostEnvironment host;
    std::ofstream(host.dir() / "c" / "KIVRA3.INI") << "S1\r\n";
    test::TempDir dir;
    const fs::path program_dir = dir.path() / "qivo";
    fs::create_directories(program_dir);
    fs::create_directories(dir.path() / "elsewhere");
    fs::copy_file(test::binary_dir() / "qivo", program_dir / "qivo");
    const test::ExpectedMovie movie = test::make_movie(test::MovieSpec{.frames = 6});
    movie.writer.write(program_dir / "SLOW.QVO");
    std::string error;
    ASSERT_TRUE(codec::write_panel_pcx(program_dir / "vcr.pcx", error)) << error;

    const test::ProgramRun run = test::run_program((program_dir / "qivo").string(), {}, dir.path(),
                                                   dir.path() / "elsewhere");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("vcr.pcx"), std::string::npos) << run.err;
    // The demonstration beside the player was heard.
    const std::string heard = test::read_file(host.sound_file());
    const std::vector<uint8_t> expected = test::all_samples(movie, 0, movie.spec.frames - 1);
    EXPECT_NE(std::search(heard.begin(), heard.end(), expected.begin(), expected.end(),
                          [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }),
              heard.end())
        << "heard " << heard.size() << " samples";
}

}  // namespace
}  // namespace qivo
