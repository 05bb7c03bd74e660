/*
 * Unit tests for the block decoder: hand-built block codes are decoded into buffers filled with
 * marker colours, and every pixel, the byte count returned and the pointer-guard calls are
 * compared with values worked out by hand. Decoding bundles a layout, a fixed reference picture,
 * the back and screen buffers, a change map with every entry set and a recording guard, and run
 * hands them all to decode_block_frame. Tables of worked examples and count cases pair each code
 * with its expected length and a per-pixel rule. Further tests cover undefined opcodes, change-map
 * use, data that ends early, source blocks outside the reference, an oversized layout and the
 * pointer show/hide rule.
 */
#include "video/block_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qivo {
namespace {

using Bytes = std::vector<uint8_t>;

// Marker colours that no tested block produces, so any pixel still holding one was never written.
constexpr uint8_t BACK_BEFORE = 0xEE;
constexpr uint8_t SCREEN_BEFORE = 0xDD;

// A reference picture in which every pixel differs from its neighbours left, right, above and
// below, and which has dark pixels (below 16) for the shading cases.
Bytes reference_picture() {
    // Taking i % 251 makes left and right neighbours differ by 1 and lines above and below by 320
    // % 251 = 69, and every run of 251 pixels passes through 0 to 15.
    Bytes picture(PICTURE_BYTES);
    for (uint32_t i = 0; i < PICTURE_BYTES; ++i) {
        picture[i] = static_cast<uint8_t>(i % 251);
    }
    return picture;
}

// Concatenates the parts in order, so a block code can be written as a header followed by a
// generated pixel list.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Blocks are numbered row by row: row = block / block_cols, and each block row lies 2560 bytes
// (eight 320-byte lines) below the one before, each column 8 bytes right.
uint32_t block_start(const PictureLayout& layout, uint32_t block) {
    return layout.offset + (block / layout.block_cols) * 2560 + (block % layout.block_cols) * 8;
}

// Pixel i of a block lies on line i / 8 and column i % 8 of the 320-wide buffer; for example,
// pixel 10 is start + 320 + 2.
uint32_t pixel_at(uint32_t start, uint32_t i) {
    return start + (i / 8) * 320 + i % 8;
}

// Logs each guard call as text, so a test can compare the whole sequence of rows and the closing
// "end" in one check.
class RecordingGuard : public PointerGuard {
public:
    void guard_pointer_row(uint16_t y) override { calls.push_back("row " + std::to_string(y)); }
    void unguard_pointer() override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// One decoding with fresh buffers: the back picture and the screen start as marker colours.
struct Decoding {
    PictureLayout layout;
    Bytes reference = reference_picture();
    Bytes back = Bytes(PICTURE_BYTES, BACK_BEFORE);
    Bytes screen = Bytes(PICTURE_BYTES, SCREEN_BEFORE);
    ChangeMap map{};
    RecordingGuard guard;
    size_t used = 0;

    // Every change-map entry starts at 1, so each decoded block also reaches the screen unless a
    // test clears its entry.
    Decoding(uint16_t width, uint16_t height) : layout(make_picture_layout(width, height)) {
        map.fill(1);
    }
    // Returns the object itself, so a test can decode and then read used, back, screen and
    // guard.calls.
    Decoding& run(const Bytes& code) {
        used = decode_block_frame(layout, reference.data(), code.data(), code.size(), back.data(),
                                  screen.data(), map, guard);
        return *this;
    }
    // The reference pixel i of a block at `start` for offset d.
    uint8_t ref(uint32_t start, int32_t d, uint32_t i) const {
        // d is added to the linear index, so a negative d moves up or left; this reads out of
        // range if the source block leaves the buffer, so only offsets that stay inside are used
        // with it.
        return reference[pixel_at(start, i) + d];
    }
};

struct WorkedExample {
    const char* name;
    Bytes code;
    // The number of code bytes the decoder and block_code_length must both report for this block.
    size_t length;
    // The expected value of pixel i of the block starting at start, given the decoding's reference
    // picture.
    std::function<uint8_t(const Decoding&, uint32_t start, uint32_t i)> pixel;
};

// Values 200 to 249, none of which equals a marker colour.
Bytes raw_pixels() {
    Bytes pixels(64);
    for (uint32_t i = 0; i < 64; ++i) {
        pixels[i] = static_cast<uint8_t>(200 + i % 50);
    }
    return pixels;
}

const WorkedExample WORKED_EXAMPLES[] = {
    {"unchanged block",
     {0x00, 0x00},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, 0, i); }},
    {"one line higher",
     {0x3E, 0xC0},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, -320, i); }},
    {"eight columns right",
     {0x00, 0x08},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, 8, i); }},
    {"left neighbour",
     {0x3F, 0xFF},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, -1, i); }},
    {"largest positive offset",
     {0x1F, 0xFF},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, 8191, i); }},
    {"most negative offset",
     {0x20, 0x00},
     2,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, -8192, i); }},
    {"fill", {0xC0, 0x1F}, 2, [](const Decoding&, uint32_t, uint32_t) { return uint8_t{0x1F}; }},
    {"quarters",
     {0xC3, 0x01, 0x02, 0x03, 0x04},
     5,
     [](const Decoding&, uint32_t, uint32_t i) {
         // Pixels in the right half add 1 and those in the bottom half add 2, picking q1 to q4
         // from the code.
         return static_cast<uint8_t>(1 + (i % 8 >= 4 ? 1 : 0) + (i / 8 >= 4 ? 2 : 0));
     }},
    {"dots: pixel 5 becomes 7",
     {0x40, 0x00, 0x05, 0x07, 0xFF},
     5,
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Count 5 copies pixels 0 to 4, pixel 5 takes the literal 7 and its count 0xFF copies the
         // rest, so the code is 5 bytes long.
         return i == 5 ? uint8_t{7} : d.ref(s, 0, i);
     }},
    {"runs: copy 2, literal 2, copy 60",
     {0x80, 0x00, 0x02, 0x01, 0x0A, 0x0B, 0x3B},
     7,
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Copy 2 covers pixels 0 and 1; literal count 1 gives 2 literals for pixels 2 and 3;
         // count 0x3B then copies pixel 4 plus 59 more, 60 in all up to pixel 63.
         return i == 2 ? uint8_t{0x0A} : i == 3 ? uint8_t{0x0B} : d.ref(s, 0, i);
     }},
    {"runs: the whole block literal", join({{0x80, 0x00, 0x00, 0x3F}, raw_pixels()}), 68,
     [](const Decoding&, uint32_t, uint32_t i) { return raw_pixels()[i]; }},
    {"shade 16 darker",
     {0xC1, 0x00, 0x00, 0xFF, 0xF0},
     5,
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // 0xFFF0 is a delta of -16; reference values below 16 clamp to 0 rather than wrapping.
         return static_cast<uint8_t>(d.ref(s, 0, i) < 16 ? 0 : d.ref(s, 0, i) - 16);
     }},
    {"shade from a line higher",
     {0xC1, 0x3E, 0xC0, 0x00, 0x02},
     5,
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Offset 0x3EC0 minus 16384 is -320, one line up; the +2 clamps at 255.
         return static_cast<uint8_t>(std::min(255, d.ref(s, -320, i) + 2));
     }},
    {"shade ignores the top bits of a negative offset",
     {0xC1, 0xFE, 0xC0, 0x00, 0x00},
     5,
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, -320, i); }},
    {"shade +300",
     {0xC1, 0x00, 0x00, 0x01, 0x2C},
     5,
     [](const Decoding&, uint32_t, uint32_t) { return uint8_t{255}; }},
    {"shade -300",
     {0xC1, 0x00, 0x00, 0xFE, 0xD4},
     5,
     [](const Decoding&, uint32_t, uint32_t) { return uint8_t{0}; }},
    {"shade by the largest delta stays bright",
     {0xC1, 0x00, 0x00, 0x7F, 0xFF},
     5,
     [](const Decoding&, uint32_t, uint32_t) { return uint8_t{255}; }},
    {"squares",
     {0xCF, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
      0x1E, 0x1F},
     17,
     [](const Decoding&, uint32_t, uint32_t i) {
         // Each of the 16 values fills a 2x2 square: rows pair up through i / 16 and columns
         // through (i % 8) / 2.
         return static_cast<uint8_t>(0x10 + (i / 16) * 4 + (i % 8) / 2);
     }},
    {"raw", join({{0xFF}, raw_pixels()}), 65,
     [](const Decoding&, uint32_t, uint32_t i) { return raw_pixels()[i]; }},
};

// Each example decoded as the single block of an 8x8 picture in the middle of the screen, with
// the block sent to the screen and, separately, with it kept off the screen.
TEST(BlockDecoder, WorkedExamplesGiveTheirBlockAndTakeTheirLength) {
    for (const WorkedExample& example : WORKED_EXAMPLES) {
        SCOPED_TRACE(example.name);
        // Entry 1 sends the block to both buffers; entry 0 must still write the back picture but
        // leave the screen as it was.
        for (const uint8_t entry : {uint8_t{1}, uint8_t{0}}) {
            Decoding d(8, 8);
            d.map[0] = entry;
            d.run(example.code);
            EXPECT_EQ(d.used, example.length);
            // The decoder's count and block_code_length on its own must agree on the same code.
            EXPECT_EQ(block_code_length(example.code.data(), example.code.size()), example.length);

            // In an 8x8 layout the only block starts at layout.offset, which the test does not
            // assume to be zero.
            const uint32_t start = d.layout.offset;
            Bytes back(PICTURE_BYTES, BACK_BEFORE);
            Bytes screen(PICTURE_BYTES, SCREEN_BEFORE);
            for (uint32_t i = 0; i < 64; ++i) {
                back[pixel_at(start, i)] = example.pixel(d, start, i);
                if (entry != 0) {
                    screen[pixel_at(start, i)] = back[pixel_at(start, i)];
                }
            }
            ASSERT_EQ(d.back, back);
            ASSERT_EQ(d.screen, screen);
        }
    }
}

TEST(BlockDecoder, UndefinedSubOperationsTakeOneByteAndLeaveTheBlock) {
    // The loop covers the special-mode opcodes 0xC2 to 0xFE, skipping the two that have meanings
    // here.
    for (int opcode = 0xC2; opcode <= 0xFE; ++opcode) {
        if (opcode == OP_QUARTERS || opcode == OP_SQUARES) {
            continue;
        }
        SCOPED_TRACE(opcode);
        Decoding d(16, 8);
        // 0xC0 0x33 after the undefined opcode fills block 1 with 0x33, which shows the decoder
        // resumed one byte after the opcode.
        d.run({static_cast<uint8_t>(opcode), 0xC0, 0x33});
        EXPECT_EQ(d.used, 3u);
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(d.back[pixel_at(block_start(d.layout, 0), i)], BACK_BEFORE);
            ASSERT_EQ(d.screen[pixel_at(block_start(d.layout, 0), i)], SCREEN_BEFORE);
            // Block 0 keeps both marker colours, so an undefined opcode writes nothing to either
            // buffer.
            ASSERT_EQ(d.back[pixel_at(block_start(d.layout, 1), i)], 0x33);
        }
    }
}

// Cases where what matters is where the next block code starts: each is followed by a fill of
// the second block of a 16x8 picture with 0x55.
struct CountCase {
    const char* name;
    Bytes code;
    std::function<uint8_t(const Decoding&, uint32_t start, uint32_t i)> pixel;
};

const CountCase COUNT_CASES[] = {
    {"dots: a literal on pixel 63 still carries its count",
     {0x40, 0x00, 0x3F, 0x09, 0x00},
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Count 63 copies pixels 0 to 62 and 9 lands on pixel 63; the count byte after it is
         // still read, so the code is 5 bytes.
         return i == 63 ? uint8_t{9} : d.ref(s, 0, i);
     }},
    {"dots: a literal on every pixel",
     [] {
         // A first count of 0, then a literal and a zero count for each of the 64 pixels: 3 + 128
         // = 131 bytes.
         Bytes code = {0x40, 0x00, 0x00};
         for (uint8_t i = 0; i < 64; ++i) {
             code.push_back(static_cast<uint8_t>(i + 1));
             code.push_back(0);
         }
         return code;
     }(),
     [](const Decoding&, uint32_t, uint32_t i) { return static_cast<uint8_t>(i + 1); }},
    {"dots: a first count past the block reads nothing more",
     {0x40, 0x08, 0x40},
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, 8, i); }},
    {"runs: a literal run ending exactly on pixel 63",
     {0x80, 0x00, 0x3E, 0x01, 0x0A, 0x0B},
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // A literal run of 2 that ends on pixel 63 reads no count afterwards, so the code ends
         // after 0x0B.
         return i == 62 ? uint8_t{0x0A} : i == 63 ? uint8_t{0x0B} : d.ref(s, 0, i);
     }},
    {"runs: a literal run still running after pixel 63 is dropped",
     {0x80, 0x00, 0x3E, 0x05, 0x0A, 0x0B},
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Count 5 asks for 6 literals but only pixels 62 and 63 remain; the code ends after those
         // two, and the four literals never read are where the next block begins.
         return i == 62 ? uint8_t{0x0A} : i == 63 ? uint8_t{0x0B} : d.ref(s, 0, i);
     }},
    {"runs: a first count of 0 starts with a literal run",
     {0x80, 0x00, 0x00, 0x02, 0x0A, 0x0B, 0x0C, 0x3C},
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // First count 0 means a literal run at once: 0x02 gives 3 literals, then 0x3C copies
         // pixel 3 and 60 more, up to pixel 63.
         return i < 3 ? static_cast<uint8_t>(0x0A + i) : d.ref(s, 0, i);
     }},
    {"runs: a copy run ending on pixel 62 leaves one literal for pixel 63",
     {0x80, 0x00, 0x01, 0x00, 0x0A, 0x3C, 0x00, 0x0B},
     [](const Decoding& d, uint32_t s, uint32_t i) {
         // Copy 1, a literal run of 1 at pixel 1, then 0x3C copies pixels 2 to 62; pixel 63 reads
         // a count of 0 and the literal 0x0B.
         return i == 1 ? uint8_t{0x0A} : i == 63 ? uint8_t{0x0B} : d.ref(s, 0, i);
     }},
    {"runs: a first count of 64 is a whole-block copy",
     {0x80, 0x08, 0x40},
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, 8, i); }},
    {"runs: a first count of 255 is a whole-block copy",
     {0xBF, 0xFF, 0xFF},
     [](const Decoding& d, uint32_t s, uint32_t i) { return d.ref(s, -1, i); }},
};

TEST(BlockDecoder, CopyModeCountsEndTheBlockCodeWhereTheNextBegins) {
    for (const CountCase& example : COUNT_CASES) {
        SCOPED_TRACE(example.name);
        Decoding d(16, 8);
        // The 0x55 fill of block 1 only comes out right if the first code used exactly the bytes
        // its rules take.
        const Bytes code = join({example.code, {OP_FILL, 0x55}});
        d.run(code);
        EXPECT_EQ(d.used, code.size());
        EXPECT_EQ(block_code_length(code.data(), code.size()), example.code.size());
        const uint32_t first = block_start(d.layout, 0);
        const uint32_t second = block_start(d.layout, 1);
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(d.back[pixel_at(first, i)], example.pixel(d, first, i)) << "pixel " << i;
            ASSERT_EQ(d.back[pixel_at(second, i)], 0x55) << "pixel " << i;
        }
    }
}

TEST(BlockDecoder, AnOffsetOfMinusOneAtTheLeftEdgeTakesTheEndOfThePreviousLine) {
    Decoding d(160, 96);
    ASSERT_EQ(d.layout.offset, 16720);
    Bytes code;
    for (int block = 0; block < 240; ++block) {
        code.insert(code.end(), {0x3F, 0xFF});
    }
    d.run(code);
    for (uint32_t line = 0; line < 8; ++line) {
        const uint32_t left_edge = 16720 + line * 320;
        // Offsets are linear in the 320-wide buffer, so -1 at column 80 reads column 79 of the
        // same line, outside the picture's rectangle.
        EXPECT_EQ(d.back[left_edge], d.reference[left_edge - 1]);  // outside the rectangle
    }
}

TEST(BlockDecoder, A160x96PictureUsesMapEntries0To239) {
    Decoding d(160, 96);
    for (int n = 0; n < CHANGE_MAP_ENTRIES; ++n) {
        // Only blocks whose number is a multiple of 3 reach the screen; 160x96 has 20 by 12 = 240
        // blocks.
        d.map[n] = n < 240 ? static_cast<uint8_t>(n % 3 == 0) : 1;
    }
    Bytes code;
    for (int block = 0; block < 240; ++block) {
        code.insert(code.end(), {OP_FILL, static_cast<uint8_t>(block)});
    }
    d.run(code);
    EXPECT_EQ(d.used, code.size());
    EXPECT_EQ(block_start(d.layout, 20), 16720u + 2560);  // first block of the second row

    Bytes back(PICTURE_BYTES, BACK_BEFORE);
    Bytes screen(PICTURE_BYTES, SCREEN_BEFORE);
    for (uint32_t block = 0; block < 240; ++block) {
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t at = pixel_at(block_start(d.layout, block), i);
            back[at] = static_cast<uint8_t>(block);
            if (block % 3 == 0) {
                screen[at] = static_cast<uint8_t>(block);
            }
        }
    }
    EXPECT_EQ(d.back, back);
    EXPECT_EQ(d.screen, screen);

    std::vector<std::string> rows;
    for (int y = 52; y < 148; y += 8) {
        rows.push_back("row " + std::to_string(y));
    }
    rows.push_back("end");
    EXPECT_EQ(d.guard.calls, rows);
}

// Every mode over a whole 320x200 picture, for the map tests below.
Bytes every_mode_picture() {
    // Nine samples, one per mode, repeated over the 1000 blocks (40 by 25) of a full picture.
    const Bytes samples[] = {
        {0x00, 0x00},
        {0x3E, 0xC0},
        {0x40, 0x00, 0x05, 0x07, 0xFF},
        {0x80, 0x00, 0x02, 0x01, 0x0A, 0x0B, 0x3B},
        {OP_FILL, 0x1F},
        {OP_SHADE, 0x00, 0x00, 0x00, 0x05},
        {OP_QUARTERS, 1, 2, 3, 4},
        join({{OP_SQUARES}, Bytes(16, 0x42)}),
        join({{OP_RAW}, raw_pixels()}),
    };
    Bytes code;
    for (int block = 0; block < 1000; ++block) {
        // The top block row has no line above it: it copies from eight columns right instead.
        const Bytes& sample = samples[block % 9];
        if (block < 40 && block % 9 == 1) {
            code.insert(code.end(), {0x00, 0x08});
        } else {
            code.insert(code.end(), sample.begin(), sample.end());
        }
    }
    return code;
}

TEST(BlockDecoder, AMapOfZerosLeavesTheScreenWhileTheBackPictureGetsEverything) {
    const Bytes code = every_mode_picture();
    Decoding all(320, 200);
    all.run(code);
    EXPECT_EQ(all.used, code.size());
    // With every entry set, the screen receives each block exactly as the back picture does.
    EXPECT_EQ(all.back, all.screen);
    // Every pixel is written: what the back picture held before makes no difference.
    Decoding other(320, 200);
    std::fill(other.back.begin(), other.back.end(), uint8_t{0x11});
    other.run(code);
    EXPECT_EQ(other.back, all.back);

    Decoding none(320, 200);
    // All entries clear: the back picture is the same as before while the screen keeps its marker
    // everywhere.
    none.map.fill(0);
    none.run(code);
    EXPECT_EQ(none.back, all.back);
    EXPECT_EQ(none.screen, Bytes(PICTURE_BYTES, SCREEN_BEFORE));

    Decoding no_screen(320, 200);
    no_screen.used =
        decode_block_frame(no_screen.layout, no_screen.reference.data(), code.data(), code.size(),
                           no_screen.back.data(), nullptr, no_screen.map, no_screen.guard);
    // A null screen is accepted, and the back picture comes out the same as with a screen.
    EXPECT_EQ(no_screen.back, all.back);
}

TEST(BlockDecoder, DecodingStopsAtTheEndOfThePictureData) {
    const Bytes whole = every_mode_picture();
    Decoding complete(320, 200);
    complete.run(whole);

    // Cut inside block 7 (squares) of the picture: blocks 0 to 6 are decoded, the rest stay.
    size_t cut = 0;
    // Summing block_code_length over blocks 0 to 6 gives the offset at which block 7's 17-byte
    // squares code begins.
    for (int block = 0; block < 7; ++block) {
        cut += block_code_length(whole.data() + cut, whole.size() - cut);
    }
    for (const size_t extra : {size_t{0}, size_t{1}, size_t{16}}) {
        SCOPED_TRACE(extra);
        Decoding d(320, 200);
        // Ending 0, 1 or 16 bytes into block 7 leaves its code incomplete every time, so used must
        // stop at cut.
        const Bytes code(whole.begin(), whole.begin() + static_cast<long>(cut + extra));
        d.run(code);
        EXPECT_EQ(d.used, cut);
        for (uint32_t block = 0; block < 1000; ++block) {
            const uint32_t at = block_start(d.layout, block);
            // Only the first pixel of each block is checked: blocks 0 to 6 match the complete
            // decoding and later ones keep the marker.
            ASSERT_EQ(d.back[at], block < 7 ? complete.back[at] : BACK_BEFORE) << block;
        }
        // The guard is still closed with "end" when decoding stops early.
        EXPECT_EQ(d.guard.calls.back(), "end");
    }

    // A copy-mode block cut between its literals.
    for (const Bytes& code : {Bytes{0x40, 0x00, 0x00, 0x01}, Bytes{0x80, 0x00, 0x00, 0x05, 1, 2},
                              Bytes{0x80, 0x00}, Bytes{0xC1, 0, 0, 0}}) {
        // Each of these codes ends before its block is complete (a missing count, missing
        // literals, or one shade byte short), so nothing is decoded and no bytes are reported
        // used.
        Decoding d(8, 8);
        d.run(code);
        EXPECT_EQ(d.used, 0u);
        EXPECT_EQ(d.back, Bytes(PICTURE_BYTES, BACK_BEFORE));
    }
}

TEST(BlockDecoder, ASourceBlockOutsideTheReferenceLeavesThatBlockAndDecodingGoesOn) {
    // Block 0 of a full picture at offset 0: one line higher or one pixel left is outside.
    // The last block: eight columns right runs past the buffer's end.
    const Bytes cases[] = {
        {0x3E, 0xC0},
        {0x7F, 0xFF, 0x05, 0x07, 0xFF},
        {0xBE, 0xC0, 0x00, 0x01, 0x0A, 0x0B, 0x3D},
        {OP_SHADE, 0xFE, 0xC0, 0x00, 0x01},
    };
    for (const Bytes& first : cases) {
        Decoding d(320, 200);
        Bytes code = first;
        for (int block = 1; block < 999; ++block) {
            code.insert(code.end(), {OP_FILL, 0x44});
        }
        // Block 999 starts at 61752; offset +8 puts its last source pixel at 61760 + 7 * 320 + 7 =
        // 64007, past the end of the buffer.
        code.insert(code.end(), {0x00, 0x08});
        d.run(code);
        EXPECT_EQ(d.used, code.size());
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(d.back[pixel_at(0, i)], BACK_BEFORE);
            ASSERT_EQ(d.screen[pixel_at(0, i)], SCREEN_BEFORE);
            ASSERT_EQ(d.back[pixel_at(8, i)], 0x44);
            // Even the literal pixels in the dots and runs cases are not written: a source block
            // outside the buffer leaves the whole block, yet its bytes still count as used.
            ASSERT_EQ(d.back[pixel_at(block_start(d.layout, 999), i)], BACK_BEFORE);
        }
    }
}

TEST(BlockDecoder, ALayoutOutsideTheScreenIsNotDrawn) {
    PictureLayout layout = make_picture_layout(320, 200);
    // 26 block rows make 208 lines, more than the 200-line buffer holds, and the decoder then
    // reads no bytes and writes no pixels.
    layout.block_rows = 26;
    Decoding d(320, 200);
    d.layout = layout;
    d.run(Bytes(2000, 0));
    EXPECT_EQ(d.used, 0u);
    EXPECT_EQ(d.back, Bytes(PICTURE_BYTES, BACK_BEFORE));
}

TEST(PointerGuardRule, RowsSharingALineWithThePointerHideItAndRowsClearOfItShowIt) {
    struct Case {
        uint16_t y, pointer_y, pointer_height;
        bool shown;
        PointerAction action;
    };
    // A row covers lines y to y + 7 and the pointer covers pointer_y to pointer_y + height - 1;
    // overlap with the pointer shown gives HIDE, no overlap with it hidden gives SHOW, anything
    // else NONE.
    const Case cases[] = {
        {56, 70, 13, true, PointerAction::NONE},  // lines 56-63 are above the pointer
        {56, 70, 13, false, PointerAction::SHOW},
        {64, 70, 13, true, PointerAction::HIDE},  // 64-71 reach its first line
        {64, 70, 13, false, PointerAction::NONE},
        {80, 70, 13, true, PointerAction::HIDE},   // 80-87 hold its last line, 82
        {88, 70, 13, false, PointerAction::SHOW},  // just below it
        {83, 70, 13, false, PointerAction::SHOW},
        {63, 70, 13, true, PointerAction::HIDE},   // 63-70 share line 70
        {62, 70, 13, false, PointerAction::SHOW},  // 62-69 end just above it
        {40, 0, 0, false, PointerAction::SHOW},    // no sprite installed: height 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // When unguarded, a hidden pointer is shown again and a shown one is left alone.
        EXPECT_EQ(pointer_row_action(c.y, c.pointer_y, c.pointer_height, c.shown), c.action);
    }
    EXPECT_EQ(pointer_unguard_action(false), PointerAction::SHOW);
    EXPECT_EQ(pointer_unguard_action(true), PointerAction::NONE);
}

}  // namespace
}  // namespace qivo
