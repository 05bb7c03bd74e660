// Writes the seed corpora of the fuzz targets: movies made with the movie writer and the
// encoder (every kind of record, both sound formats, both places of the seek index, a movie
// without sound), each also with a few rows of user actions for the movie target; play lists,
// configuration files and panel pictures; and the inputs of every fault the fuzzers found.
//
//     fuzz_make_seeds DIRECTORY      (makes DIRECTORY/movie, play_list, config, panel, qvo,
//                                     decoder)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/movie_encoder.h"
#include "codec/palette.h"
#include "codec/panel_image.h"
#include "robustness/every_kind_movie.h"
#include "robustness/fuzz_findings.h"
#include "robustness/scripted_input.h"

namespace {

namespace fs = std::filesystem;
using namespace qivo;

// Opens with truncation so a seed from an earlier run is replaced whole; the stream is checked
// once after the write, which also catches a file that could not be opened, and the exception ends
// main with status 1.
void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Copies every char in order, embedded NULs included, so a string built with an explicit length
// keeps all its bytes.
std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

// A picture that moves: a diagonal gradient sliding one pixel a frame, with a square that
// jumps, so the encoder uses copies with offsets, fills and literals.
MovieWriter encoded_movie(uint16_t width, uint16_t height, uint32_t frames, bool sound, bool adpcm,
                          bool half_width_keys) {
    // The sample count below is 22050 × frames × 100 / frame_rate, so this rate gives 882 samples
    // a frame: 8820 for ten frames.
    codec::EncodeSettings settings;
    settings.frame_rate = 2500;
    settings.key_interval = 0.12;
    settings.adpcm = adpcm;
    settings.data_rate = 0;  // exact: the pictures as drawn
    codec::MovieEncoder encoder(width, height, settings);
    if (sound) {
        std::vector<uint8_t> samples(22050u * frames * 100u / settings.frame_rate);
        for (size_t i = 0; i < samples.size(); ++i) {
            // A square wave: twenty samples at 188, then twenty at 68.
            samples[i] = static_cast<uint8_t>(128 + 60 * ((i / 20) % 2 == 0 ? 1 : -1));
        }
        encoder.set_sound(samples);
    }
    codec::Palette palette{};
    // Entry i is channel i % 3 of colour i / 3; the mask keeps each value within the DAC's 6 bits.
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>((i / 3 + (i % 3) * 20) & 63);
    }
    codec::put_panel_colours(palette);
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Pairs of equal pixels where the key frames are to be halved.
                const uint32_t column = half_width_keys ? x / 2 : x;
                // Values run from 16 to 142 in even steps; adding f shifts the gradient one column
                // a frame, and with halved keys columns x and x + 1 share a value when x is even.
                pixels[y * width + x] = static_cast<uint8_t>(16 + ((column + y + f) % 64) * 2);
            }
        }
        // The moduli keep the 8 × 8 square inside the picture, so width and height must exceed 8;
        // for width 48 and frame 3, sx is 39 % 40 = 39 and the square covers columns 39 to 46.
        const uint32_t sx = (f * 13) % (width - 8), sy = (f * 5) % (height - 8);
        for (uint32_t y = sy; y < sy + 8; ++y) {
            for (uint32_t x = sx; x < sx + 8; ++x) {
                // Colours 200 to 207 lie above the gradient's range, so the square never matches
                // the background.
                pixels[y * width + x] = static_cast<uint8_t>(200 + f % 8);
            }
        }
        // The one buffer is reused: the gradient loop rewrites every pixel before the square is
        // drawn, so nothing leaks from the frame before.
        encoder.add_frame(codec::IndexedFrame{.pixels = pixels, .palette = &palette});
    }
    return encoder.finish();
}

MovieWriter silent_movie() {
    // A 768-byte palette of one value and 256 pixels, one for each of the 16 × 16 places, all
    // colour 7.
    MovieWriter movie(16, 16);
    movie.set_frame_rate(5000);
    std::vector<uint8_t> palette(768, 20);
    movie.add_key_frame(palette, std::vector<uint8_t>(256, 7));
    // Hand-written block records, passed to the writer as they stand.
    movie.add_block_frame({0xC0, 0x01, 0x00, 0x00, 0xC3, 1, 2, 3, 4, 0x00, 0x01});
    movie.add_block_frame({0xC1, 0x00, 0x00, 0x00, 0x10, 0x3F, 0xFF, 0xC0, 9, 0xC0, 10});
    return movie;
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 for a wrong call, 1 for a failure while writing, 0 when every corpus is written.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_make_seeds DIRECTORY\n");
        return 2;
    }
    try {
        const fs::path root = argv[1];
        // One directory for each target's corpus, made before any seed is written; existing
        // directories are kept.
        for (const char* target : {"movie", "play_list", "config", "panel", "qvo", "decoder"}) {
            fs::create_directories(root / target);
        }

        // Each name becomes the file name of that movie's seeds in every corpus.
        std::vector<std::pair<std::string, MovieWriter>> movies;
        movies.emplace_back("every_adpcm", test::make_every_kind_movie());
        movies.emplace_back(
            "every_plain_index_after",
            test::make_every_kind_movie({.adpcm = false, .index_in_header = false}));
        movies.emplace_back(
            "every_wide",
            test::make_every_kind_movie(
                {.frame_rate = 1500, .samples_per_frame = 400, .width = 64, .height = 16}));
        movies.emplace_back("encoded_plain", encoded_movie(48, 24, 10, true, false, true));
        movies.emplace_back("encoded_adpcm", encoded_movie(40, 16, 8, true, true, false));
        movies.emplace_back("encoded_silent", encoded_movie(32, 16, 6, false, false, false));
        movies.emplace_back("silent_writer", silent_movie());

        using test::ACT_CLICK;
        using test::ACT_DOWN;
        using test::ACT_ENTER;
        using test::ACT_LEFT;
        using test::ACT_RIGHT;
        using test::ACT_SPACE;
        using test::ACT_TAB;
        using test::ACT_UP;
        // The panel starts on button 3 (play/stop).
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> scripts = {
            {"none", {}},
            {"stop_play", {ACT_SPACE, ACT_ENTER, 0x20 | ACT_ENTER}},
            {"step", {ACT_SPACE, ACT_ENTER, ACT_RIGHT, ACT_RIGHT, ACT_ENTER, ACT_ENTER, ACT_ENTER}},
            {"step_back", {ACT_SPACE, ACT_ENTER, ACT_LEFT, ACT_ENTER, ACT_ENTER, ACT_TAB}},
            {"rewind", {0x30 | ACT_SPACE, ACT_LEFT, ACT_LEFT, ACT_ENTER}},
            {"forward", {ACT_SPACE, ACT_TAB, ACT_TAB, ACT_TAB, ACT_TAB, ACT_ENTER}},
            {"skip", {ACT_SPACE, ACT_TAB, ACT_TAB, ACT_TAB, ACT_ENTER}},
            {"clicks",
             {ACT_SPACE, ACT_CLICK + 2, 0x10 | (ACT_CLICK + 4), ACT_CLICK + 1, ACT_CLICK + 0,
              ACT_CLICK + 6, ACT_CLICK + 5}},
            {"snapshot", {ACT_SPACE, ACT_CLICK + 7, ACT_UP, ACT_DOWN, ACT_DOWN}},
        };
        // Seven movies and nine scripts give 126 movie-target seeds, each script once plain and
        // once with the twice flag.
        for (const auto& [name, movie] : movies) {
            // The bytes are made once and shared by every write of this movie.
            const std::vector<uint8_t> bytes = movie.bytes();
            write(root / "qvo" / (name + ".qvo"), bytes);
            write(root / "decoder" / (name + ".qvo"), bytes);
            for (const auto& [script_name, actions] : scripts) {
                write(root / "movie" / (name + "-" + script_name),
                      test::join_scripted_input(actions, bytes));
                write(root / "movie" / (name + "-" + script_name + "-twice"),
                      test::join_scripted_input(actions, bytes, true));
            }
        }

        // The "nul" text is built with its length of 24 so the embedded NUL and the second name
        // survive; the literal alone would stop at the NUL.
        const std::vector<std::pair<std::string, std::string>> lists = {
            {"three", "# three films\r\nINTRO.QVO\r\n  PART1.QVO remark\r\nPART2.QVO"},
            {"unix", "a.qvo\nb.qvo\n#c.qvo\n\n\td.qvo\t# tab\n"},
            {"cr", "ONE.QVO\rTWO.QVO\r"},
            {"nul", std::string("FIRST.QVO\r\n\0SECOND.QVO\r\n", 24)},
            {"twenty",
             [] {
                 // Twenty names, M0.QVO to M19.QVO, each ended by CR LF.
                 std::string list;
                 for (int i = 0; i < 20; ++i) {
                     list += "M" + std::to_string(i) + ".QVO\r\n";
                 }
                 return list;
             }()},
            {"empty", ""},
        };
        for (const auto& [name, list] : lists) {
            write(root / "play_list" / name, text(list));
        }

        const std::vector<std::pair<std::string, std::string>> configs = {
            {"written", "GC:\\SNAPS\\ A220 I7 D1 M0 P0 S2\r\n"},
            {"lines", "A220\r\nS2\r\n"},
            {"mixed", "s2 S3\tA2A0 I10 Gd:\\x P300 M65535 D70000"},
            {"long", "G" + std::string(140, 'x') + " S3"},
            {"empty", ""},
        };
        for (const auto& [name, config] : configs) {
            write(root / "config" / name, text(config));
        }

        const std::vector<uint8_t> panel = codec::make_panel_pcx();
        write(root / "panel" / "vcr", panel);
        // The first 400 bytes of the real panel, a file that ends partway through its pixel data.
        write(root / "panel" / "short", std::vector<uint8_t>(panel.begin(), panel.begin() + 400));
        // A run of nothing, runs of one and of 63, a single pixel, a count byte at the end.
        std::vector<uint8_t> runs(128, 0);
        runs.insert(runs.end(), {0xC0, 0x05, 0xC1, 0x07, 0xFF, 0x09, 0x03, 0xC5});
        write(root / "panel" / "runs", runs);
        // What the fuzzers found: every run starts by replaying it.
        for (const test::FuzzFinding& finding : test::fuzz_findings()) {
            // Each finding names its own target, so it lands in that target's corpus with a
            // "finding-" prefix.
            write(root / finding.target / ("finding-" + finding.name), finding.input);
        }
        std::printf("seed corpora written to %s\n", root.c_str());
    } catch (const std::exception& failure) {
        // Any exception, from the filesystem or from write, stops the run here; seeds already
        // written are left as they are.
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
