// qvo encode from video files that FFmpeg's own sources make in the test: the movie keeps the
// clip's length, shape and sound, and plays through the player without the sound running dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/movie_walk.h"
#include "codec/palette.h"
#include "codec/video_input.h"
#include "codec/wav_writer.h"
#include "platform/sim/sim_machine.h"
#include "shell/player.h"
#include "support/e2e_movies.h"
#include "support/ffmpeg_tools.h"
#include "support/movie_fixtures.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a movie holds, walked as playing gives it.
struct Walked {
    // Taken from the walk; a sound_mode of 0 means the movie carries no sound.
    MovieHeader header;
    // The picture rectangle: its width, its height and its offset into the 320-wide screen.
    PictureLayout layout;
    std::vector<Bytes> pictures;  // each as RGB of the picture rectangle
    // The sound bytes of every frame in order, left empty when the movie has no sound.
    Bytes sound;
};

// Loads the file into a simulated machine and walks it frame by frame. Each picture's indices are
// turned into RGB through that frame's own palette, so palette changes show in the colours. A
// failed open or walk error fails the calling test, but what was read is still returned.
Walked walk_movie(const fs::path& file) {
    SimMachine sim;
    sim.put_file("W.QVO", test::read_file(file));
    codec::MovieWalk walk(sim.machine());
    Walked walked;
    EXPECT_TRUE(walk.open("W.QVO"));
    walked.header = walk.header();
    walked.layout = walk.layout();
    while (const codec::WalkFrame* frame = walk.next()) {
        Bytes rgb;
        for (uint32_t y = 0; y < walked.layout.height; ++y) {
            for (uint32_t x = 0; x < walked.layout.width; ++x) {
                // Rows lie 320 bytes apart, as on the screen, and the rectangle starts at
                // layout.offset.
                const uint8_t index = frame->picture[walked.layout.offset + y * 320 + x];
                for (int c = 0; c < 3; ++c) {
                    // Palette entries are DAC values; from_dac brings them to the 0 to 255 range
                    // that the thresholds below use.
                    rgb.push_back(codec::from_dac((*frame->palette)[index * 3 + c]));
                }
            }
        }
        walked.pictures.push_back(std::move(rgb));
        if (walked.header.sound_mode != 0) {
            walked.sound.insert(walked.sound.end(), frame->sound.begin(), frame->sound.end());
        }
    }
    EXPECT_FALSE(walk.failed());
    return walked;
}

// How many pixels in a row, from (x, y) on in steps of (dx, dy), are red.
int red_run(const Walked& movie, const Bytes& picture, int x, int y, int dx, int dy) {
    int run = 0;
    // The start pixel counts too, so a start that is off the picture or not red gives 0.
    while (x >= 0 && y >= 0 && x < movie.layout.width && y < movie.layout.height) {
        const uint8_t* pixel = &picture[(static_cast<size_t>(y) * movie.layout.width + x) * 3];
        // Red is taken loosely, with strong red and little green or blue, to allow for the
        // palette's nearest colours.
        if (pixel[0] < 150 || pixel[1] > 100 || pixel[2] > 100) {
            break;
        }
        ++run;
        x += dx;
        y += dy;
    }
    return run;
}

// Counts crossings of the 128 midpoint between neighbouring samples. A clean tone crosses twice a
// cycle, so 440 Hz over ten seconds gives about 8800.
int crossings(const Bytes& sound) {
    int count = 0;
    for (size_t i = 1; i < sound.size(); ++i) {
        count += (sound[i - 1] < 128) != (sound[i] < 128) ? 1 : 0;
    }
    return count;
}

TEST(VideoEncode, AWideClipBecomesAMovieOfItsLengthShapeAndSound) {
    test::TempDir temp;
    // Ten seconds of 720p at 30 frames a second with 48 kHz stereo, and a red disc in a black
    // square drawn over the middle of it.
    ASSERT_TRUE(test::run_ffmpeg({"-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc2=size=1280x720:rate=30:duration=10",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=c=black:size=640x640:duration=1,format=rgb24,"
                                  "geq=r='if(lt(hypot(X-320,Y-320),300),255,0)':g=0:b=0",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=10",
                                  "-filter_complex",
                                  "[0:v][1:v]overlay=320:40[v]",
                                  "-map",
                                  "[v]",
                                  "-map",
                                  "2:a",
                                  "-ac",
                                  "2",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-c:a",
                                  "aac",
                                  "clip.mp4"},
                                 temp.path()));
    // Default options letterbox the 16:9 clip.
    const test::ProgramRun run =
        test::run_program("qvo", {"encode", "clip.mp4", "-o", "CLIP.QVO"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;

    const Walked movie = walk_movie(temp.path() / "CLIP.QVO");
    EXPECT_EQ(movie.layout.width, 320);
    // 16:9 in the 4:3 screen gives 200 × (4/3) / (16/9) = 150 lines, which rounds to 152, whole
    // 8-line blocks.
    EXPECT_EQ(movie.layout.height, 152);
    // 1500 is 15 frames a second, so the clip's 300 frames over ten seconds become about 150
    // pictures.
    EXPECT_EQ(movie.header.frame_rate, 1500);
    EXPECT_NEAR(static_cast<double>(movie.pictures.size()), 150.0, 1.0);
    // Its sound: as long as the pictures, the clip's tone at 440 Hz.
    EXPECT_NEAR(static_cast<double>(movie.sound.size()), 10.0 * 22050, 1470);
    EXPECT_NEAR(crossings(movie.sound), 2 * 440 * 10, 90);

    // The disc is round as the 4:3 screen shows it: the screen's pixels are 5 wide to 6 high.
    const Bytes& picture = movie.pictures[75];
    const int cx = movie.layout.width / 2;
    const int cy = movie.layout.height / 2;
    // Each run counts the centre pixel, so one is taken off each total.
    const int across =
        red_run(movie, picture, cx, cy, 1, 0) + red_run(movie, picture, cx, cy, -1, 0) - 1;
    const int down =
        red_run(movie, picture, cx, cy, 0, 1) + red_run(movie, picture, cx, cy, 0, -1) - 1;
    // Makes sure the disc was found at a useful size before its ratio is judged.
    ASSERT_GT(down, 100);
    // On screen the disc is across × 5 wide and down × 6 high, so a round disc gives a ratio near
    // 1.
    EXPECT_NEAR(across * 5.0 / (down * 6.0), 1.0, 0.02) << across << " x " << down;

    SimMachine sim;
    sim.put_file("CLIP.QVO", test::read_file(temp.path() / "CLIP.QVO"));
    test::write_configuration(sim);
    // Plays the movie on the simulated machine with a written configuration. No sound underruns
    // and no late frames mean playback kept pace with the encoded data.
    Player player(sim.machine());
    EXPECT_EQ(player.run("CLIP.QVO"), EXIT_OK);
    EXPECT_TRUE(sim.kit.underruns().empty());
    EXPECT_EQ(player.engine().late_count(), 0);
}

TEST(VideoEncode, OptionsChooseThePictureThePartAndTheSound) {
    test::TempDir temp;
    // Every case is encoded from this 640 by 360 clip, which runs 10 frames a second for four
    // seconds. At 15 frames a second that gives 60 pictures.
    ASSERT_TRUE(test::run_ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=300:duration=4", "-c:v", "mpeg4", "-c:a", "aac", "wide.mkv"},
        temp.path()));
    const Bytes ramp = test::sample_ramp(22050);
    const Bytes wav = wav_bytes(ramp);
    // A one-second ramp of 22050 samples, saved as a WAV so the --audio case can replace the
    // clip's own sound.
    std::ofstream(temp.path() / "ramp.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

    struct Case {
        std::vector<std::string> options;
        uint16_t width;
        uint16_t height;
        size_t pictures;
        bool sound;
    };
    // --crop fills the whole 320 by 200 screen. --start 1 --duration 2 keeps two seconds, or 30
    // pictures. --fps 10 gives 4 × 10 = 40 pictures.
    const Case cases[] = {
        {{}, 320, 152, 60, true},
        {{"--crop"}, 320, 200, 60, true},
        {{"--size", "160x96"}, 160, 96, 60, true},
        {{"--start", "1", "--duration", "2"}, 320, 152, 30, true},
        {{"--fps", "10", "--no-audio"}, 320, 152, 40, false},
        {{"--audio", "ramp.wav"}, 320, 152, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "letterbox" : c.options[0]);
        std::vector<std::string> arguments = {"encode", "wide.mkv", "-o", "OUT.QVO"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const test::ProgramRun run = test::run_program("qvo", arguments, temp.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const Walked movie = walk_movie(temp.path() / "OUT.QVO");
        EXPECT_EQ(movie.layout.width, c.width);
        EXPECT_EQ(movie.layout.height, c.height);
        EXPECT_EQ(movie.pictures.size(), c.pictures);
        EXPECT_EQ(movie.header.sound_mode != 0, c.sound);
        // The given WAV's samples must open the movie's sound unchanged; the sound may run on past
        // them.
        if (c.options.size() == 2 && c.options[0] == "--audio") {
            ASSERT_GE(movie.sound.size(), ramp.size());
            EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), movie.sound.begin()));
        } else if (c.sound) {
            // The input's own tone, as long as the part taken.
            EXPECT_NEAR(crossings(movie.sound), 2 * 300.0 * static_cast<double>(c.pictures) / 15,
                        50);
        }
    }
}

// Each refused run must exit with its status and name its cause in a single line of errors. Status
// 1 marks inputs or outputs that cannot be used: text posing as video, a WAV with no pictures, a
// missing file, an output folder that does not exist, or a start past the one-second clip. Status
// 2 marks options that are out of range or conflict.
TEST(VideoEncode, InputsThatCannotBeUsedAreRefusedAndLeaveNothing) {
    test::TempDir temp;
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=1",
                                  "-c:v", "mpeg4", "small.mkv"},
                                 temp.path()));
    ASSERT_TRUE(
        test::run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "tone.wav"}, temp.path()));
    std::ofstream(temp.path() / "text.avi") << "not a video";

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"encode", "text.avi", "-o", "A.QVO"}, 1, "text.avi"},
        {{"encode", "tone.wav", "-o", "B.QVO"}, 1, "tone.wav: no pictures"},
        {{"encode", "missing.mp4", "-o", "C.QVO"}, 1, "missing.mp4"},
        {{"encode", "small.mkv", "-o", "nowhere/D.QVO"}, 1, "nowhere/D.QVO"},
        {{"encode", "small.mkv", "--start", "5", "-o", "E.QVO"}, 1, "--start"},
        {{"encode", "small.mkv", "--size", "30x30", "-o", "F.QVO"}, 2, "--size"},
        {{"encode", "small.mkv", "--crop", "--size", "160x96", "-o", "G.QVO"}, 2, "--crop"},
        {{"encode", "small.mkv", "--audio", "tone.wav", "--no-audio", "-o", "H.QVO"},
         2,
         "--no-audio"},
        {{"encode", "a.png", "--crop", "-o", "I.QVO"}, 2, "video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const test::ProgramRun run = test::run_program("qvo", c.arguments, temp.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // Exactly one newline, so the error is one line and nothing more.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Besides the inputs, only .stderr and .stdout may remain, so no refused run leaves a partial
    // movie.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".stderr", ".stdout", "small.mkv", "text.avi",
                                              "tone.wav"}));
}

// letterbox_size fits a shape into the 4:3, 320 by 200 screen in whole 8-pixel blocks. For 2.39,
// 200 × (4/3) / 2.39 ≈ 111.6 gives 112 lines. A square gives 320 × 3/4 = 240 columns. An aspect of
// 100 would give under 3 lines and still keeps one block of 8.
TEST(VideoEncode, LetterboxKeepsTheShapeInWholeBlocks) {
    struct Case {
        double aspect;
        uint16_t width;
        uint16_t height;
    };
    const Case cases[] = {
        {16.0 / 9, 320, 152}, {4.0 / 3, 320, 200},  {2.39, 320, 112},
        {1.0, 240, 200},      {9.0 / 16, 136, 200}, {100.0, 320, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        const auto [width, height] = codec::letterbox_size(c.aspect);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

}  // namespace
}  // namespace qivo
