// qvo export writes the sound track as the stream plays it.
#include <gtest/gtest.h>

#include "codec/wav_writer.h"
#include "support/e2e_movies.h"
#include "support/programs.h"

namespace qivo {
namespace {

// For plain and ADPCM sound alike, a seven-frame movie with a key frame every three frames is
// exported, and audio.wav must match byte for byte the wav_bytes of all the movie's samples.
TEST(ExportAudio, SoundTrackHoldsEveryBlockAsPlayed) {
    for (const test::Sound sound : {test::Sound::PLAIN, test::Sound::ADPCM}) {
        test::TempDir temp;
        const test::ExpectedMovie movie =
            test::make_movie(test::MovieSpec{.frames = 7, .key_every = 3, .sound = sound});
        movie.writer.write(temp.path() / "M.QVO");

        const test::ProgramRun run =
            test::run_program("qvo", {"export", "M.QVO", "out"}, temp.path());
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected file comes from wav_bytes over all_samples, so the WAV header must match as
        // well as the samples.
        const std::vector<uint8_t> expected = wav_bytes(test::all_samples(movie));
        const std::string written = test::read_file(temp.path() / "out" / "audio.wav");
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected)
            << (sound == test::Sound::ADPCM ? "ADPCM" : "plain");
    }
}

// A movie without sound is still exported frame by frame (frame_00002.png is the last of three),
// but no audio.wav appears.
TEST(ExportAudio, MovieWithoutSoundHasNoTrack) {
    test::TempDir temp;
    const test::ExpectedMovie movie =
        test::make_movie(test::MovieSpec{.frames = 3, .sound = test::Sound::NONE});
    movie.writer.write(temp.path() / "M.QVO");
    const test::ProgramRun run = test::run_program("qvo", {"export", "M.QVO", "out"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "out" / "frame_00002.png"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "out" / "audio.wav"));
}

}  // namespace
}  // namespace qivo
