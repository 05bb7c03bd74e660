// qvo encode through the programs, as a user runs it: PNG frames in, the movie out, and
// qvo export giving back the very pictures and palettes.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec/audio_input.h"
#include "codec/movie_stats.h"
#include "codec/palette.h"
#include "codec/png_input.h"
#include "codec/wav_writer.h"
#include "movie/movie_header.h"
#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo::codec {
namespace {

namespace fs = std::filesystem;

void write_indexed_png(const fs::path& path, int width, int height,
                       const std::vector<uint8_t>& pixels,
                       const std::array<uint8_t, 768>& palette) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    ASSERT_NE(
        png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width, palette.data()), 0)
        << image.message;
}

void write_rgb_png(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr), 0)
        << image.message;
}

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string qvo() {
    return (test::binary_dir() / "qvo").string();
}

// Each test in a fresh directory of its own, so that runs side by side never meet.
class EncodeCommand : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "in"); }
    test::TempDir temp_;
    fs::path dir_ = temp_.path();
};

// A palette as the player shows it: every entry a DAC value written as export writes it.
std::array<uint8_t, 768> shown_palette(int tint) {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = from_dac(static_cast<uint8_t>(i / 4));
        palette[i * 3 + 1] = from_dac(static_cast<uint8_t>((i + tint) % 64));
        palette[i * 3 + 2] = from_dac(static_cast<uint8_t>(63 - i / 4));
    }
    return palette;
}

TEST(DacValues, FromDacAndToDacAreInverse) {
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(to_dac(from_dac(static_cast<uint8_t>(v))), v);
    }
    EXPECT_EQ(to_dac(255), 63);
    EXPECT_EQ(to_dac(0), 0);
    EXPECT_EQ(to_dac(130), 32);  // nearest
}

// Motion, fades, fills and noise, with and without half-width keys: an exact movie gives back
// every picture and palette exactly.
TEST_F(EncodeCommand, IndexedFramesComeBackExactly) {
    const int w = 96, h = 64, frames = 20;
    std::mt19937 random(9);
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::array<uint8_t, 768>> palettes;
    for (int t = 0; t < frames; ++t) {
        std::vector<uint8_t> p(w * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t v;
                if (t < 5) {  // a textured backdrop scrolling, with a sprite
                    v = static_cast<uint8_t>((x + 3 * t) * 5 + y * 7 + ((x + 3 * t) * y) % 5);
                    if (std::abs(x - 10 - 6 * t) < 6 && std::abs(y - 30) < 6) {
                        v = 250;
                    }
                } else if (t < 10) {  // a fade, in palette steps
                    v = static_cast<uint8_t>(std::max(0, (x * 5 + y * 7) % 200 - 15 * (t - 5)));
                } else if (t < 15) {  // flat areas in halves and quarters, pixels in pairs
                    v = static_cast<uint8_t>(((x / 4 + y / 4 + t) % 4) * 30 + 7);
                } else {  // noise in the middle
                    v = static_cast<uint8_t>((x * 3 + y) & 0xFF);
                    if (x >= 32 && x < 64 && y >= 16 && y < 48) {
                        v = static_cast<uint8_t>(random());
                    }
                }
                p[y * w + x] = v;
            }
        }
        pictures.push_back(p);
        palettes.push_back(shown_palette(t < 12 ? 0 : 20));  // a new palette at frame 12
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.png", t);
        write_indexed_png(dir_ / "in" / name, w, h, p, palettes.back());
    }
    for (const char* options :
         {"--lossless", "--lossless --half-width-keys", "--lossless --key-interval 0 --effort 0",
          "--lossless --effort 9 --fps 25"}) {
        SCOPED_TRACE(options);
        fs::remove_all(dir_ / "out");
        const fs::path movie = dir_ / "M.QVO";
        ASSERT_EQ(run(qvo() + " encode " + options + " " + (dir_ / "in").string() + " -o " +
                      movie.string()),
                  0);
        ASSERT_EQ(run(qvo() + " export " + movie.string() + " " + (dir_ / "out").string()), 0);
        for (int t = 0; t < frames; ++t) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05d.png", t);
            const InputPicture back = read_png(dir_ / "out" / name);
            ASSERT_TRUE(back.indexed);
            ASSERT_EQ(back.pixels, pictures[t]) << "frame " << t;
            ASSERT_EQ(back.palette, palettes[t]) << "frame " << t;
        }
        const MovieStats stats = read_movie_stats(movie);
        EXPECT_EQ(stats.problem, "");
        EXPECT_GE(stats.key_frames, 2u);  // frame 0 and the palette change at least
        if (std::string(options) == "--lossless --half-width-keys") {
            EXPECT_GE(stats.half_width_keys, 1u);  // the palette change falls on pixel pairs
        }
    }
}

// Truecolour frames get our own palettes: entries 0..15 keep the panel colours and the pictures
// come back close to what went in.
TEST_F(EncodeCommand, TruecolourFramesAreQuantisedCloseToTheInput) {
    const int w = 64, h = 48, frames = 6;
    std::vector<std::vector<uint8_t>> inputs;
    for (int t = 0; t < frames; ++t) {
        std::vector<uint8_t> rgb(w * h * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                rgb[(y * w + x) * 3] = static_cast<uint8_t>(x * 4 + t * 3);
                rgb[(y * w + x) * 3 + 1] = static_cast<uint8_t>(y * 5);
                rgb[(y * w + x) * 3 + 2] =
                    static_cast<uint8_t>(128 + 100 * std::sin((x + y + t) / 9.0));
            }
        }
        inputs.push_back(rgb);
        write_rgb_png(dir_ / "in" / ("p" + std::to_string(t) + ".png"), w, h, rgb);
    }
    const fs::path movie = dir_ / "T.QVO";
    ASSERT_EQ(run(qvo() + " encode --dither " + (dir_ / "in" / "p%d.png").string() + " -o " +
                  movie.string()),
              0);
    ASSERT_EQ(run(qvo() + " export " + movie.string() + " " + (dir_ / "out").string()), 0);
    double error = 0;
    for (int t = 0; t < frames; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", t);
        const InputPicture back = read_png(dir_ / "out" / name);
        for (int k = 0; k < PANEL_COLOUR_COUNT * 3; ++k) {
            ASSERT_EQ(back.palette[k], from_dac(PANEL_COLOURS[k / 3][k % 3]));
        }
        for (int i = 0; i < w * h; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double d = back.palette[back.pixels[i] * 3 + c] - inputs[t][i * 3 + c];
                error += d * d;
            }
        }
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (frames * w * h * 3.0)));
    EXPECT_GT(psnr, 30.0);
}

// The sound file is resampled to the player's rate, and a track at that rate already comes
// through sample for sample.
TEST_F(EncodeCommand, SoundFilesAreReadAtThePlayersRate) {
    std::vector<uint8_t> samples(22050);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(i * 7 % 256);
    }
    const std::vector<uint8_t> wav = wav_bytes(samples);
    std::ofstream(dir_ / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    EXPECT_EQ(read_sound_file(dir_ / "a.wav"), samples);

    // A 440 Hz tone at 44100 a second comes out half as many samples, still at 440 Hz.
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
    }
    const std::vector<uint8_t> out = to_player_samples(tone, 44100);
    EXPECT_NEAR(static_cast<double>(out.size()), 22050.0, 2.0);
    int crossings = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        crossings += (out[i - 1] < 128) != (out[i] < 128) ? 1 : 0;
    }
    EXPECT_NEAR(crossings, 880, 6);
    EXPECT_THROW(read_sound_file(dir_ / "missing.wav"), InputError);
}

// Bad input gets a clear error, a non-zero exit, and no movie (an older one stays as it was).
TEST_F(EncodeCommand, BadInputIsRefusedAndLosesNothing) {
    const auto palette = shown_palette(0);
    write_indexed_png(dir_ / "in" / "a.png", 32, 16, std::vector<uint8_t>(32 * 16, 1), palette);
    write_indexed_png(dir_ / "in" / "b.png", 32, 24, std::vector<uint8_t>(32 * 24, 1), palette);
    write_indexed_png(dir_ / "in" / "odd.png", 30, 16, std::vector<uint8_t>(30 * 16, 1), palette);
    write_indexed_png(dir_ / "in" / "big.png", 328, 8, std::vector<uint8_t>(328 * 8, 1), palette);
    std::ofstream(dir_ / "in" / "not.png") << "hello";
    const std::vector<uint8_t> wav = wav_bytes(std::vector<uint8_t>(22050, 128));
    std::ofstream(dir_ / "in" / "s.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const fs::path movie = dir_ / "OLD.QVO";
    std::ofstream(movie) << "an older movie";
    const std::string in = (dir_ / "in").string() + "/";
    struct Case {
        std::string arguments;
        std::string message;
        int status;  // 2: the command line itself is wrong; 1: what it names fails
    };
    const Case cases[] = {
        {in + "a.png " + in + "b.png", "every frame must have the same size", 1},
        {in + "odd.png", "multiples of 8", 1},
        {in + "big.png", "at most 320x200", 1},
        {in + "not.png", "not a PNG file", 1},
        {in + "none.png", "no such file", 1},
        {in + "x%03d.png", "no file matches", 1},
        {in + "a.png --audio " + in + "none.wav", "none.wav", 1},
        {in + "a.png --fps 0", "--fps", 2},
        {in + "a.png --fps 5 --audio " + in + "s.wav", "frames per second", 1},
        {in + "a.png --quality 101", "--quality", 2},
        {in + "a.png --lossless --rate single", "--lossless", 2},
        {in + "a.png --lossless --quality 50", "--lossless", 2},
        {in + "a.png --rate fast", "--rate", 2},
        {in + "a.png --rate 5000 --audio " + in + "s.wav", "too low", 1},
        {in + "a.png --bogus", "unknown option", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string log = (dir_ / "log.txt").string();
        const int status = std::system(
            (qvo() + " encode " + c.arguments + " -o " + movie.string() + " 2>" + log).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::ifstream text(log);
        const std::string message{std::istreambuf_iterator<char>(text),
                                  std::istreambuf_iterator<char>()};
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        std::ifstream old(movie);
        std::string kept;
        std::getline(old, kept);
        EXPECT_EQ(kept, "an older movie");
    }
    EXPECT_FALSE(fs::exists(dir_ / "OLD.QVO.part"));
}

}  // namespace
}  // namespace qivo::codec
