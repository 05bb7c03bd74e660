// qvo export to video files, run as a program and looked at with FFmpeg's own programs: the .mkv
// gives back every picture of the PNG export and every sample of its audio.wav, at the times of
// playback; .mp4, .webm and .gif hold every picture at the size, shape and length expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/adpcm_encoder.h"
#include "codec/movie_walk.h"
#include "codec/movie_writer.h"
#include "codec/png_export.h"
#include "codec/png_input.h"
#include "codec/wav_writer.h"
#include "platform/sim/sim_machine.h"
#include "sound/sound_format.h"
#include "support/ffmpeg_tools.h"
#include "support/movie_fixtures.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 768 DAC values, each below 64. The seed shifts every entry, so key frames with different seeds
// get different palettes.
Bytes palette_of(int seed) {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>((i * 5 + static_cast<size_t>(seed) * 17) % 64);
    }
    return palette;
}

// Every block code in turn over the picture's blocks, the copies reaching some blocks outside it.
Bytes every_code(uint32_t blocks, int seed) {
    // Two multi-byte codes are built here: squares is a lead byte and 16 more, and raw is a lead
    // byte and 64 bytes that vary with seed.
    Bytes squares = {0xCF};
    Bytes raw = {0xFF};
    for (int i = 0; i < 64; ++i) {
        raw.push_back(static_cast<uint8_t>(i * 3 + seed));
        if (i < 16) {
            squares.push_back(static_cast<uint8_t>(200 + i));
        }
    }
    const std::vector<Bytes> codes = {
        {0x00, 0x00},
        {0x00, 0x08},
        {0x3E, 0xC0},
        {0xC0, static_cast<uint8_t>(40 + seed)},
        {0xC1, 0x00, 0x00, 0xFF, 0xF0},
        {0xC3, 1, 2, 3, 4},
        squares,
        raw,
        {0x80, 0x00, 0x02, 0x01, 0x0A, 0x0B, 0x3B},
        {0x40, 0x00, 0x05, 0x07, 0xFF},
        {0xE5},
    };
    Bytes code;
    // The code list is entered at seed, so each frame gives its blocks the codes in a different
    // order.
    for (uint32_t b = 0; b < blocks; ++b) {
        const Bytes& one = codes[(b + static_cast<uint32_t>(seed)) % codes.size()];
        code.insert(code.end(), one.begin(), one.end());
    }
    return code;
}

// Key frames of both widths with two palettes, block frames of every code between them, and
// sound blocks of differing lengths, one of them empty.
MovieWriter varied_movie(uint16_t width, uint16_t height, bool adpcm) {
    // Twelve frames: full key frames at 0 and 9, a half-width key frame at 5, and block frames
    // elsewhere. Sound lengths cycle through the list, so frames 2 and 8 carry no sound.
    MovieWriter movie(width, height);
    movie.set_sound_mode(1).set_adpcm(adpcm ? 1 : 0).set_block_size(8192);
    // 8 by 8 blocks; every size used here is a multiple of 8.
    const uint32_t blocks = (width / 8u) * (height / 8u);
    const size_t lengths[] = {1470, 2205, 0, 735, 1470, 4000};
    for (int k = 0; k < 12; ++k) {
        const Bytes samples = test::sample_ramp(lengths[k % 6], static_cast<uint8_t>(k * 19));
        // An empty sound block stays empty rather than being ADPCM-coded.
        const Bytes sound = adpcm && !samples.empty() ? encode_adpcm_block(samples) : samples;
        if (k == 0 || k == 9) {
            movie.add_key_frame(palette_of(k), test::pattern_picture(width, height, 3), sound);
        } else if (k == 5) {
            movie.add_half_width_key_frame(palette_of(k),
                                           test::pattern_picture(width / 2, height, 9), sound);
        } else {
            movie.add_block_frame(every_code(blocks, k), sound);
        }
    }
    return movie;
}

// When playing shows each frame, and for how long, in samples: the walk's own times.
std::vector<codec::WalkFrame> played_times(const MovieWriter& movie) {
    // Keeps a copy of each frame the walk gives, with its start sample and its sound, for timing
    // checks.
    SimMachine sim;
    sim.put_file("T.QVO", movie.bytes());
    codec::MovieWalk walk(sim.machine());
    std::vector<codec::WalkFrame> frames;
    EXPECT_TRUE(walk.open("T.QVO"));
    while (const codec::WalkFrame* frame = walk.next()) {
        frames.push_back(*frame);
    }
    return frames;
}

// Parses a ratio such as 4:3. Any other text, or a zero denominator, gives 0, so the nearness
// check fails instead of dividing by zero.
double ratio_of(const std::string& text) {
    int num = 0;
    int den = 0;
    return std::sscanf(text.c_str(), "%d:%d", &num, &den) == 2 && den != 0
               ? static_cast<double>(num) / den
               : 0.0;
}

TEST(VideoExport, MkvGivesBackThePngExportAndTheSoundExactlyAtThePlayedTimes) {
    for (const bool adpcm : {false, true}) {
        SCOPED_TRACE(adpcm ? "ADPCM" : "plain");
        test::TempDir temp;
        const MovieWriter movie = varied_movie(320, 200, adpcm);
        movie.write(temp.path() / "M.QVO");
        for (const char* out : {"png", "M.mkv"}) {
            const test::ProgramRun run =
                test::run_program("qvo", {"export", "M.QVO", out}, temp.path());
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const fs::path mkv = temp.path() / "M.mkv";

        const Bytes pictures = test::decode_rgb(mkv, temp.path());
        // 12 frames of 320 × 200 = 64000 pixels, three bytes each.
        ASSERT_EQ(pictures.size(), size_t{12} * 64000 * 3);
        for (uint32_t k = 0; k < 12; ++k) {
            const codec::InputPicture png =
                codec::read_png(temp.path() / "png" / codec::PngExport::frame_file_name(k));
            for (size_t i = 0; i < png.pixels.size(); ++i) {
                for (size_t c = 0; c < 3; ++c) {
                    // Each PNG pixel indexes its palette, and the mkv must hold exactly that
                    // colour, so nothing may be lost.
                    ASSERT_EQ(pictures[(k * 64000 + i) * 3 + c], png.palette[png.pixels[i] * 3 + c])
                        << "frame " << k << " pixel " << i;
                }
            }
        }

        const std::string wav = test::read_file(temp.path() / "png" / "audio.wav");
        const std::vector<int16_t> sound = test::decode_s16(mkv, temp.path());
        // The wav's samples follow its header; the mkv holds the same samples as signed 16-bit
        // values.
        ASSERT_EQ(sound.size(), wav.size() - WAV_HEADER_BYTES);
        for (size_t i = 0; i < sound.size(); ++i) {
            // Unsigned 8-bit to signed 16-bit: a sample of 200 becomes (200 − 128) × 256 = 18432.
            ASSERT_EQ(sound[i], (static_cast<uint8_t>(wav[WAV_HEADER_BYTES + i]) - 128) * 256) << i;
        }

        const auto stream = test::probe(mkv, temp.path());
        // Pixels 5 wide to 6 high make 320 × 5 by 200 × 6, or 1600 by 1200, which is 4:3.
        EXPECT_EQ(stream.at("sample_aspect_ratio"), "5:6");
        EXPECT_EQ(stream.at("display_aspect_ratio"), "4:3");
        const std::vector<test::FrameTime> times = test::frame_times(mkv, temp.path());
        const std::vector<codec::WalkFrame> played = played_times(movie);
        ASSERT_EQ(times.size(), played.size());
        for (size_t k = 0; k < times.size(); ++k) {
            // A frame after one shown for no time starts with it; it comes a millisecond later.
            const bool after_empty = k > 0 && played[k - 1].sound.empty();
            const double start = static_cast<double>(played[k].start_sample) / SOUND_RATE;
            EXPECT_NEAR(times[k].start, start, after_empty ? 0.0015 : 0.0005) << k;
            if (k > 0) {
                // Times must rise strictly, so even a frame shown for no time keeps its own start.
                EXPECT_GT(times[k].start, times[k - 1].start) << k;
            }
        }
    }
}

// The small movie goes to each sharing format. Each file is probed for its codec, all 12 pictures,
// the scaled size, a 4:3 shape, a length within one frame, and each frame's time on screen.
TEST(VideoExport, SharingFormatsHoldEveryPictureAtTheirSizeShapeAndLength) {
    test::TempDir temp;
    const MovieWriter movie = varied_movie(64, 40, false);
    movie.write(temp.path() / "M.QVO");
    const std::vector<codec::WalkFrame> played = played_times(movie);
    // Playback's length is the last frame's end sample over the sound rate.
    const double length = static_cast<double>(played.back().end_sample()) / SOUND_RATE;

    struct Case {
        std::vector<std::string> arguments;
        const char* file;
        int scale;
        const char* codec;
        double step;      // the container's smallest step: a frame shown for no time lasts it
        double rounding;  // how far a frame's duration may be from playback's
    };
    const double sample = 1.0 / SOUND_RATE;
    const Case cases[] = {
        {{"export", "M.QVO", "M.mp4"}, "M.mp4", 4, "h264", sample, 0},
        {{"export", "M.QVO", "M.webm"}, "M.webm", 4, "vp9", 0.001, 0.001},
        {{"export", "--scale", "2", "M.QVO", "S.mp4"}, "S.mp4", 2, "h264", sample, 0},
        // GIF delays are in hundredths, and readers take one below two as ten.
        {{"export", "M.QVO", "M.GIF"}, "M.GIF", 1, "gif", 0.02, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const test::ProgramRun run = test::run_program("qvo", c.arguments, temp.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const fs::path file = temp.path() / c.file;
        const auto video = test::probe(file, temp.path());
        EXPECT_EQ(video.at("codec_name"), c.codec);
        // Frames shown for no time still count among the twelve.
        EXPECT_EQ(video.at("nb_read_frames"), "12");
        EXPECT_EQ(video.at("width"), std::to_string(64 * c.scale));
        EXPECT_EQ(video.at("height"), std::to_string(40 * c.scale));
        // GIF keeps the pixel's shape in 64ths: 53/64 for 5:6.
        EXPECT_NEAR(ratio_of(video.at("display_aspect_ratio")), 4.0 / 3.0, 0.01);
        // 1470 samples, one frame's share at 15 frames a second.
        const double one_frame = 1470.0 / SOUND_RATE;
        EXPECT_NEAR(std::atof(video.at("format_duration").c_str()), length, one_frame);

        const std::vector<test::FrameTime> times = test::frame_times(file, temp.path());
        ASSERT_EQ(times.size(), played.size());
        for (size_t k = 0; k + 1 < times.size(); ++k) {
            // A frame lasts as long as its sound. One with no sound lasts the container's step
            // instead, and the next frame loses that step, so later times stay on playback's.
            double shown = static_cast<double>(played[k].sound.size()) / SOUND_RATE;
            if (played[k].sound.empty()) {
                shown = c.step;
            } else if (k > 0 && played[k - 1].sound.empty()) {
                shown -= c.step;  // the step its empty predecessor took
            }
            EXPECT_NEAR(times[k + 1].start - times[k].start, shown, c.rounding + 1e-6) << k;
        }
    }
    // The webm's and mp4's sound streams are probed too, for their codecs and the webm's rate.
    const auto sound = test::probe(temp.path() / "M.webm", temp.path(), "a:0");
    EXPECT_EQ(sound.at("codec_name"), "opus");
    EXPECT_EQ(sound.at("sample_rate"), "48000");
    EXPECT_EQ(test::probe(temp.path() / "M.mp4", temp.path(), "a:0").at("codec_name"), "aac");
}

// Each failing export must exit with its status and name its cause. Status 1 marks an unwritable
// output, a broken record or a missing movie, and status 2 marks a --scale that cannot be used.
TEST(VideoExport, FailuresLeaveNoFileBehind) {
    test::TempDir temp;
    varied_movie(16, 8, false).write(temp.path() / "M.QVO");
    MovieWriter broken = varied_movie(16, 8, false);
    // Frame 7 is a block frame; a length of 3 is too short for its own record's fields, so reading
    // fails there.
    broken.frame(7).length = 3;  // a record that cannot hold its own fields
    broken.write(temp.path() / "B.QVO");

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"export", "M.QVO", "missing/M.mkv"}, 1, "missing/M.mkv"},
        {{"export", "B.QVO", "B.mkv"}, 1, "read error video"},
        {{"export", "NONE.QVO", "N.gif"}, 1, "open error video"},
        {{"export", "--scale", "0", "M.QVO", "Z.mp4"}, 2, "--scale"},
        {{"export", "--scale", "2", "M.QVO", "folder"}, 2, "--scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const test::ProgramRun run = test::run_program("qvo", c.arguments, temp.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // Only the two movies and .stderr and .stdout remain. Even the export that failed partway
    // through B.QVO leaves no mkv behind.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".stderr", ".stdout", "B.QVO", "M.QVO"}));
}

}  // namespace
}  // namespace qivo
