// qvo export, run as a program on movies written with the movie writer: each frame's PNG must
// hold the picture and the palette that the frames' codes describe, worked out here by hand.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec/movie_writer.h"
#include "codec/png_input.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 64 x 16 gives 8 x 2 blocks of 8 x 8, sixteen in all; apply and every_mode count on exactly these
// sixteen.
constexpr int W = 64;
constexpr int H = 16;

// A picture of the movie's rectangle, pixel (x, y) at y * W + x.
using Picture = Bytes;

// 768 bytes are 256 RGB triples, each kept below 64 by the modulo so that they are 6-bit DAC
// values; the seed shifts every entry, e.g. entry 0 is 13 for seed 1 and 26 for seed 2, so key
// frames' palettes differ.
Bytes palette(int seed) {
    Bytes p(768);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 13) % 64);
    }
    return p;
}

// Values run from 20 to 219; the i / width * 3 term shifts each line against the one above. Taking
// the width lets the same pattern fill a half-width key picture.
Picture pattern(int width, int seed) {
    Picture p(static_cast<size_t>(width) * H);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<uint8_t>(
            20 + (i * 5 + i / static_cast<size_t>(width) * 3 + static_cast<size_t>(seed)) % 200);
    }
    return p;
}

// One byte per pixel of an 8 x 8 block, 100 + i + seed; seed 50 gives 150 to 213, all within a
// byte.
Bytes raw_block(int seed) {
    Bytes b(64);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(100 + i + static_cast<size_t>(seed));
    }
    return b;
}

// Opcode 0xFF followed by the block's 64 pixels, used below as the raw-block case.
Bytes join_raw(const Bytes& pixels) {
    Bytes code = {0xFF};
    code.insert(code.end(), pixels.begin(), pixels.end());
    return code;
}

// One block code with its expected pixel: `rule(previous, x, y, i)` gives the pixel at picture
// position (x, y), pixel i of the block, from the previous picture.
struct BlockCase {
    Bytes code;
    std::function<uint8_t(const Picture& previous, int x, int y, int i)> rule;
};

// Indexes with W, so it reads only full-width pictures; x and y must stay inside the picture.
uint8_t at(const Picture& picture, int x, int y) {
    return picture[y * W + x];
}

// Every mode and sub-operation, block by block over the 8 x 2 blocks of a 64x16 picture. Copies
// stay inside the picture so that the expectation needs nothing outside it.
std::vector<BlockCase> every_mode() {
    const Bytes raw = raw_block(0);
    // Sixteen values after 0xCF; the rule expects each to fill a 2 x 2 square, e.g. pixel 18 (row
    // pair 1, column pair 1) gets 60 + 4 + 1 = 65.
    Bytes squares = {0xCF};
    for (uint8_t i = 0; i < 16; ++i) {
        squares.push_back(static_cast<uint8_t>(60 + i));
    }
    // The literal bytes after this prefix are raw_block(50), and the rule expects exactly those 64
    // pixels.
    Bytes all_literal = {0x80, 0x00, 0x00, 0x3F};
    const Bytes literal = raw_block(50);
    all_literal.insert(all_literal.end(), literal.begin(), literal.end());
    // The nth case is the nth block in raster order: the first eight form the top block row, the
    // last eight the second.
    return {
        {{0x00, 0x00}, [](const Picture& p, int x, int y, int) { return at(p, x, y); }},
        {{0x00, 0x08}, [](const Picture& p, int x, int y, int) { return at(p, x + 8, y); }},
        {{0x3F, 0xFF}, [](const Picture& p, int x, int y, int) { return at(p, x - 1, y); }},
        {{0x40, 0x00, 0x05, 0x07, 0xFF},
         [](const Picture& p, int x, int y, int i) { return i == 5 ? uint8_t{7} : at(p, x, y); }},
        {{0x80, 0x00, 0x02, 0x01, 0x0A, 0x0B, 0x3B},
         [](const Picture& p, int x, int y, int i) {
             // Only pixels 2 and 3 of the block take the two given bytes; the rest keep the
             // previous picture.
             return i == 2 ? uint8_t{0x0A} : i == 3 ? uint8_t{0x0B} : at(p, x, y);
         }},
        {{0xC0, 0x1F}, [](const Picture&, int, int, int) { return uint8_t{0x1F}; }},
        {{0xC1, 0x00, 0x00, 0xFF, 0xF0},
         [](const Picture& p, int x, int y, int) {
             // Each pixel is expected lowered by 16 and held at zero.
             return static_cast<uint8_t>(std::max(0, at(p, x, y) - 16));
         }},
        {{0xC3, 0x01, 0x02, 0x03, 0x04},
         [](const Picture&, int, int, int i) {
             // The four colours fill the block's 4 x 4 quarters: i % 8 >= 4 adds 1 for the right
             // half, i / 8 >= 4 adds 2 for the lower half, so pixels 0, 4, 32 and 36 get 1, 2, 3
             // and 4.
             return static_cast<uint8_t>(1 + (i % 8 >= 4) + 2 * (i / 8 >= 4));
         }},
        // Second block row.
        {{0x3E, 0xC0}, [](const Picture& p, int x, int y, int) { return at(p, x, y - 1); }},
        {squares, [](const Picture&, int, int,
                     int i) { return static_cast<uint8_t>(60 + (i / 16) * 4 + (i % 8) / 2); }},
        {join_raw(raw), [raw](const Picture&, int, int, int i) { return raw[i]; }},
        {all_literal, [literal](const Picture&, int, int, int i) { return literal[i]; }},
        {{0xC1, 0x00, 0x00, 0x01, 0x2C},
         [](const Picture&, int, int, int) { return uint8_t{255}; }},
        {{0x40, 0x08, 0x03, 0x09, 0xFF},
         [](const Picture& p, int x, int y, int i) {
             // Same as the fourth case but copying from eight columns right, with pixel 3 set to
             // 9.
             return i == 3 ? uint8_t{9} : at(p, x + 8, y);
         }},
        {{0xBF, 0xFF, 0x40}, [](const Picture& p, int x, int y, int) { return at(p, x - 1, y); }},
        {{0x3E, 0xB8},  // one line up and eight columns left
         [](const Picture& p, int x, int y, int) { return at(p, x - 8, y - 1); }},
    };
}

// Block codes are put back to back in block order, the order apply reads the cases in.
Bytes codes_of(const std::vector<BlockCase>& blocks) {
    Bytes code;
    for (const BlockCase& block : blocks) {
        code.insert(code.end(), block.code.begin(), block.code.end());
    }
    return code;
}

// Block n covers x = (n % 8) * 8 + i % 8, y = (n / 8) * 8 + i / 8; e.g. n = 9, i = 10 gives (10,
// 9). A case without a rule takes the pixel from two_before, so callers pass an empty picture only
// when every case has a rule.
Picture apply(const std::vector<BlockCase>& blocks, const Picture& previous,
              const Picture& two_before) {
    Picture next(previous.size());
    for (int n = 0; n < 16; ++n) {
        for (int i = 0; i < 64; ++i) {
            const int x = (n % 8) * 8 + i % 8;
            const int y = (n / 8) * 8 + i / 8;
            next[y * W + x] =
                blocks[n].rule ? blocks[n].rule(previous, x, y, i) : at(two_before, x, y);
        }
    }
    return next;
}

// Each pixel is written twice across, so a 32-wide half picture becomes 64 wide, as a half-width
// key frame is expected to show.
Picture doubled(const Picture& half) {
    Picture full;
    for (const uint8_t pixel : half) {
        full.insert(full.end(), {pixel, pixel});
    }
    return full;
}

// Shifts the 6-bit value up two places and copies its top two bits into the low ones: 0 stays 0,
// 32 becomes 130, 63 becomes 255.
Bytes eight_bit(const Bytes& dac) {
    Bytes out;
    for (const uint8_t v : dac) {
        out.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
    }
    return out;
}

struct Expected {
    Picture picture;
    Bytes palette;  // 6-bit DAC values
};

TEST(QvoExport, GivesBackEveryFramesPictureAndPaletteInFileOrder) {
    test::TempDir temp;
    MovieWriter movie(W, H);
    std::vector<Expected> expected;
    const Bytes black(768, 0);

    // Frame 0 comes before any key frame: block-coded against the zero picture, colours black.
    std::vector<BlockCase> fills;
    for (int n = 0; n < 16; ++n) {
        // The rule is set after the push so that its lambda can capture this block's colour, 30 +
        // n.
        fills.push_back({{0xC0, static_cast<uint8_t>(30 + n)}, nullptr});
        const uint8_t colour = static_cast<uint8_t>(30 + n);
        fills.back().rule = [colour](const Picture&, int, int, int) { return colour; };
    }
    movie.add_block_frame(codes_of(fills), Bytes(200, 0x80));
    // No key frame has come yet, so the fills are applied over an all-zero picture and the palette
    // expected is black.
    expected.push_back({apply(fills, Picture(W * H, 0), {}), black});

    const Picture a = pattern(W, 1);
    movie.add_key_frame(palette(1), a, Bytes(200, 0x81));
    expected.push_back({a, palette(1)});

    const std::vector<BlockCase> modes = every_mode();
    movie.add_block_frame(codes_of(modes), Bytes(200, 0x82));
    expected.push_back({apply(modes, a, {}), palette(1)});

    // An undefined opcode keeps the block of the picture two frames back (frame 1's).
    std::vector<BlockCase> keep(
        16,
        BlockCase{{0x00, 0x00}, [](const Picture& p, int x, int y, int) { return at(p, x, y); }});
    // Block 0 gets the undefined opcode and no rule, so apply takes its pixels from frame 1's
    // picture; every other block copies frame 2 in place.
    keep[0] = {{0xE5}, nullptr};
    movie.add_block_frame(codes_of(keep));
    expected.push_back({apply(keep, expected[2].picture, a), palette(1)});

    const Picture half = pattern(W / 2, 2);
    movie.add_half_width_key_frame(palette(2), half, Bytes(200, 0x83));
    // The half-width key frame is expected back with each pixel doubled, and its palette replaces
    // the old one.
    expected.push_back({doubled(half), palette(2)});

    // The palette of the last key frame stays in force.
    std::vector<BlockCase> shade(
        16, BlockCase{{0xC1, 0x00, 0x00, 0x00, 0x03}, [](const Picture& p, int x, int y, int) {
                          // Each pixel is expected raised by 3 and held at 255.
                          return static_cast<uint8_t>(std::min(255, at(p, x, y) + 3));
                      }});
    movie.add_block_frame(codes_of(shade));
    expected.push_back({apply(shade, expected[4].picture, {}), palette(2)});

    const Picture c = pattern(W, 3);
    movie.add_key_frame(palette(3), c);
    expected.push_back({c, palette(3)});

    const fs::path file = temp.path() / "modes.qvo";
    movie.write(file);
    const fs::path out = temp.path() / "frames";

    const test::ProgramRun run =
        test::run_program("qvo", {"export", file.string(), out.string()}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        char name[32];
        // Files are numbered from zero with five digits, one per frame in the order added.
        std::snprintf(name, sizeof name, "frame_%05zu.png", n);
        const fs::path png = out / name;
        ASSERT_TRUE(fs::exists(png));
        // An indexed PNG of 8 bits: the IHDR's depth and colour type bytes.
        const std::string head = test::read_file(png).substr(0, 26);
        EXPECT_EQ(static_cast<uint8_t>(head[24]), 8);
        EXPECT_EQ(static_cast<uint8_t>(head[25]), 3);

        const codec::InputPicture picture = codec::read_png(png);
        EXPECT_EQ(picture.width, W);
        EXPECT_EQ(picture.height, H);
        ASSERT_TRUE(picture.indexed);
        // All 256 palette entries must be written, whether the picture uses them or not.
        EXPECT_EQ(picture.palette_entries, 256);
        EXPECT_EQ(picture.pixels, expected[n].picture);
        EXPECT_EQ(Bytes(picture.palette.begin(), picture.palette.end()),
                  eight_bit(expected[n].palette));
    }
    // Seven frames went in, so no eighth file may appear.
    EXPECT_FALSE(fs::exists(out / "frame_00007.png"));
}

// 320 x 200 is 64000 pixels and 40 x 25 = 1000 blocks; the key picture's values (i % 253) differ
// from the line above, since 320 is no multiple of 253.
TEST(QvoExport, AFullScreenMovieGoesOutWhole) {
    test::TempDir temp;
    MovieWriter movie(320, 200);
    Picture key(64000);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i % 253);
    }
    movie.add_key_frame(palette(4), key);
    // Every block one line down (d = -320), the top row copied from row zero's place.
    Bytes code;
    for (int n = 0; n < 1000; ++n) {
        // The first 40 codes are the top block row, copied in place; the rest copy from one line
        // up.
        const Bytes block = n < 40 ? Bytes{0x00, 0x00} : Bytes{0x3E, 0xC0};
        code.insert(code.end(), block.begin(), block.end());
    }
    movie.add_block_frame(code);
    const fs::path file = temp.path() / "FULL.QVO";
    movie.write(file);

    const test::ProgramRun run = test::run_program(
        "qvo", {"export", file.string(), (temp.path() / "out").string()}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const codec::InputPicture first = codec::read_png(temp.path() / "out" / "frame_00000.png");
    EXPECT_EQ(first.pixels, key);
    const codec::InputPicture second = codec::read_png(temp.path() / "out" / "frame_00001.png");
    ASSERT_EQ(second.pixels.size(), key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        // 2560 = 8 lines of 320, the top block row, which keeps the key picture; below it each
        // pixel is the one 320 bytes before.
        ASSERT_EQ(second.pixels[i], i < 2560 ? key[i] : key[i - 320]) << i;
    }
}

// Errors while running give status 1 and a message naming the cause; usage errors give status 2.
TEST(QvoExport, FailuresSayWhatFailedAndExitWithStatusOne) {
    test::TempDir temp;
    MovieWriter good(16, 8);
    good.add_key_frame(palette(0), Bytes(128, 1));
    const fs::path movie = temp.path() / "ONE.QVO";
    good.write(movie);
    MovieWriter no_index(16, 8);
    no_index.add_key_frame(palette(0), Bytes(128, 1));
    // An index offset of zero leaves the movie with no index to find.
    no_index.set_index_offset(0);
    const fs::path unindexed = temp.path() / "NOINDEX.QVO";
    no_index.write(unindexed);
    {
        // A plain file where the output directory's parent should be makes the export fail, and
        // the error must name that path.
        std::ofstream blocker(temp.path() / "plain_file");
        blocker << "x";
    }

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {{"export", (temp.path() / "MISSING.QVO").string(), (temp.path() / "o1").string()},
         1,
         "open error video"},
        {{"export", unindexed.string(), (temp.path() / "o2").string()}, 1, "could not find index"},
        {{"export", movie.string(), (temp.path() / "plain_file" / "o3").string()}, 1, "plain_file"},
        {{"export", movie.string()}, 2, "Usage: qvo export [--scale N] MOVIE OUTDIR"},
        {{"export", movie.string(), "--fast", "o4"}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const test::ProgramRun run = test::run_program("qvo", c.arguments, temp.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // A movie that cannot be opened leaves no output directory behind.
    EXPECT_FALSE(fs::exists(temp.path() / "o1"));
}

}  // namespace
}  // namespace qivo
