#include "codec/block_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/palette.h"
#include "video/block_decoder.h"

namespace qivo::codec {
namespace {

using Buffer = std::vector<uint8_t>;

// Decodes a coded picture as the player does; the whole code must be used.
Buffer decode(const PictureLayout& layout, const Buffer& reference, const Buffer& code) {
    Buffer out(64000, 0xEE);
    ChangeMap map{};
    NoPointer pointer;
    const size_t used = decode_block_frame(layout, reference.data(), code.data(), code.size(),
                                           out.data(), nullptr, map, pointer);
    EXPECT_EQ(used, code.size());
    return out;
}

// Codes the target exactly, as an exact movie does, and keeps it as the next prediction.
size_t encode_exact(BlockEncoder& encoder, const Buffer& reference, const Buffer& target,
                    Buffer& code, Buffer& decoded) {
    static const Distortion exact = Distortion::exact();
    const CodedPicture coded =
        encoder.encode(reference.data(), target.data(), exact, 1.0, code, decoded.data());
    encoder.accept();
    EXPECT_EQ(coded.distortion, 0u);
    return coded.bytes;
}

bool same_rectangle(const PictureLayout& layout, const Buffer& a, const Buffer& b) {
    for (int y = 0; y < layout.height; ++y) {
        const size_t at = layout.offset + static_cast<size_t>(y) * 320;
        if (std::memcmp(a.data() + at, b.data() + at, layout.width) != 0) {
            return false;
        }
    }
    return true;
}

// Pictures for the scenes, drawn into the picture rectangle of a 320-wide buffer.
struct Scene {
    const char* name;
    // Draws frame t; returns false to leave pixels outside the scene's pattern alone.
    void (*draw)(const PictureLayout& layout, int t, Buffer& picture, std::mt19937& random);
};

uint8_t textured(int x, int y) {
    return static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 11) & 0xFF);
}

void each_pixel(const PictureLayout& layout, Buffer& picture,
                const std::function<uint8_t(int, int)>& colour) {
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            picture[layout.offset + y * 320 + x] = colour(x, y);
        }
    }
}

const Scene SCENES[] = {
    {"still",
     [](const PictureLayout& l, int, Buffer& p, std::mt19937&) { each_pixel(l, p, textured); }},
    {"scroll",
     [](const PictureLayout& l, int t, Buffer& p, std::mt19937&) {
         each_pixel(l, p, [t](int x, int y) { return textured(x + 3 * t, y + t); });
     }},
    {"fade",
     [](const PictureLayout& l, int t, Buffer& p, std::mt19937&) {
         each_pixel(l, p, [t](int x, int y) {
             return static_cast<uint8_t>(std::max(0, 40 + textured(x, y) % 50 - 7 * t));
         });
     }},
    {"fills",
     [](const PictureLayout& l, int t, Buffer& p, std::mt19937&) {
         each_pixel(l, p, [t](int x, int y) {
             return static_cast<uint8_t>(((x / 8 + t) % 3) * 20 + ((y / 4 + x / 4) % 2) * t +
                                         ((x / 2 + y / 2 + t) % 5 == 0 ? 9 : 0));
         });
     }},
    {"noise",
     [](const PictureLayout& l, int, Buffer& p, std::mt19937& random) {
         each_pixel(l, p, [&](int, int) { return static_cast<uint8_t>(random()); });
     }},
    {"sprites",
     [](const PictureLayout& l, int t, Buffer& p, std::mt19937& random) {
         each_pixel(l, p, [&](int x, int y) {
             const int dx = x - (5 * t) % l.width, dy = y - l.height / 2;
             if (dx * dx + dy * dy < 40) {
                 return static_cast<uint8_t>(200 + (dx & 3));
             }
             if ((x * 31 + y * 17 + t) % 97 == 0) {
                 return static_cast<uint8_t>(random() % 4 + 100);
             }
             return textured(x, y);
         });
     }},
};

// Every scene in every layout: each coded picture decodes to exactly the wanted picture, even
// when the buffers around the rectangle hold something else than the encoder saw.
TEST(BlockEncoder, EveryPictureDecodesExactly) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{320, 200}, {160, 96}, {64, 48},
                                                   {8, 8},     {320, 8},  {8, 200}};
    for (const Scene& scene : SCENES) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(std::string(scene.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            const PictureLayout layout = make_picture_layout(width, height);
            std::mt19937 random(7);
            BlockEncoder encoder(layout, {});
            Buffer reference(64000);
            for (uint8_t& b : reference) {
                b = static_cast<uint8_t>(random());
            }
            scene.draw(layout, 0, reference, random);
            Buffer player_reference = reference;
            for (int t = 1; t < 6; ++t) {
                Buffer target = reference;
                scene.draw(layout, t, target, random);
                Buffer code;
                Buffer decoded(64000, 0);
                encode_exact(encoder, reference, target, code, decoded);
                EXPECT_EQ(encoder.last_counts().total(),
                          size_t{layout.block_cols} * layout.block_rows);
                // The player's buffers differ outside the rectangle.
                for (size_t i = 0; i < 64000; ++i) {
                    player_reference[i] = static_cast<uint8_t>(player_reference[i] ^ 0x5A);
                }
                for (int y = 0; y < height; ++y) {
                    std::memcpy(player_reference.data() + layout.offset + y * 320,
                                reference.data() + layout.offset + y * 320, width);
                }
                const Buffer shown = decode(layout, player_reference, code);
                ASSERT_TRUE(same_rectangle(layout, shown, target)) << "frame " << t;
                ASSERT_TRUE(same_rectangle(layout, decoded, target));
                reference = target;
                player_reference = shown;
            }
        }
    }
}

// The scenes use the codes they were made for.
TEST(BlockEncoder, ScenesUseTheirCodes) {
    const PictureLayout layout = make_picture_layout(320, 200);
    auto codes_of = [&](const Scene& scene) {
        std::mt19937 random(3);
        BlockEncoder encoder(layout, {});
        Buffer reference(64000, 0), target(64000, 0), code, decoded(64000);
        scene.draw(layout, 1, reference, random);
        scene.draw(layout, 2, target, random);
        encode_exact(encoder, reference, target, code, decoded);
        return std::make_pair(encoder.last_counts(), code.size());
    };
    const auto [still, still_bytes] = codes_of(SCENES[0]);
    EXPECT_EQ(still.copy, 1000u);
    EXPECT_EQ(still_bytes, 2000u);
    const auto [scroll, scroll_bytes] = codes_of(SCENES[1]);
    EXPECT_GT(scroll.copy, 900u);  // the blocks along the edge it scrolls in from are new
    EXPECT_LT(scroll_bytes, 7000u);
    const auto [fade, fade_bytes] = codes_of(SCENES[2]);
    EXPECT_GT(fade.shade, 800u);
    const auto [noise, noise_bytes] = codes_of(SCENES[4]);
    EXPECT_EQ(noise.raw, 1000u);
    EXPECT_EQ(noise_bytes, 65000u);
}

// One 8x8 picture: which code each change gets, byte for byte.
TEST(BlockEncoder, SmallestCodeForOneBlock) {
    const PictureLayout layout = make_picture_layout(8, 8);
    const size_t at = layout.offset;
    auto pixel = [&](Buffer& b, int i) -> uint8_t& { return b[at + (i / 8) * 320 + i % 8]; };
    Buffer base(64000, 0);
    for (int i = 0; i < 64; ++i) {
        pixel(base, i) = static_cast<uint8_t>(50 + i);
    }
    struct Case {
        const char* name;
        std::function<void(Buffer&)> change;
        std::vector<uint8_t> expected;  // the whole code, or just its first bytes when longer
        size_t size;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](Buffer&) {}, {0x00, 0x00}, 2},
        {"fill",
         [&](Buffer& b) {
             for (int i = 0; i < 64; ++i)
                 pixel(b, i) = 9;
         },
         {0xC0, 9},
         2},
        {"quarters",
         [&](Buffer& b) {
             for (int i = 0; i < 64; ++i)
                 pixel(b, i) = static_cast<uint8_t>((i / 32) * 2 + (i % 8) / 4 + 1);
         },
         {0xC3, 1, 2, 3, 4},
         5},
        {"shade",
         [&](Buffer& b) {
             for (int i = 0; i < 64; ++i)
                 pixel(b, i) = static_cast<uint8_t>(40 + i);
         },
         {0xC1, 0x00, 0x00, 0xFF, 0xF6},
         5},
        {"one dot", [&](Buffer& b) { pixel(b, 5) = 7; }, {0x40, 0x00, 5, 7, 58}, 5},
        {"dot on the last pixel", [&](Buffer& b) { pixel(b, 63) = 7; }, {0x40, 0x00, 63, 7, 0}, 5},
        {"a run",
         [&](Buffer& b) {
             for (int i = 10; i < 20; ++i)
                 pixel(b, i) = 1;
         },
         {0x80, 0x00, 10, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 43},
         15},
        {"a run to the end",
         [&](Buffer& b) {
             for (int i = 54; i < 64; ++i)
                 pixel(b, i) = 1;
         },
         {0x80, 0x00, 54, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         14},
        {"squares",
         [&](Buffer& b) {
             for (int i = 0; i < 64; ++i)
                 pixel(b, i) = static_cast<uint8_t>(((i / 16) * 4 + (i % 8) / 2) * 3);
         },
         {0xCF, 0, 3, 6, 9},
         17},
        {"noise",
         [&](Buffer& b) {
             for (int i = 0; i < 64; ++i)
                 pixel(b, i) = static_cast<uint8_t>((i * 97 + 13) % 251);
         },
         {0xFF},
         65},
        // Dots and runs are slow to decode: they must save enough bytes over a raw block.
        {"twenty dots, 22 bytes less than raw",
         [&](Buffer& b) {
             for (int i = 1; i < 40; i += 2)
                 pixel(b, i) = 7;
         },
         {0x40, 0x00, 1, 7, 1, 7, 1},
         43},
        {"twenty-four dots, 14 bytes less than raw",
         [&](Buffer& b) {
             for (int i = 1; i < 48; i += 2)
                 pixel(b, i) = 7;
         },
         {0xFF, 50, 7, 52, 7},
         65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer target = base;
        c.change(target);
        BlockEncoder encoder(layout, {});
        Buffer code, decoded(64000);
        encode_exact(encoder, base, target, code, decoded);
        ASSERT_EQ(code.size(), c.size);
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), code.begin()));
        EXPECT_TRUE(same_rectangle(layout, decode(layout, base, code), target));
    }
}

// A block found elsewhere in the reference is copied from there, but never from beyond the
// offsets' reach or the picture rectangle.
TEST(BlockEncoder, MotionSearchStaysInReachAndInside) {
    const PictureLayout layout = make_picture_layout(320, 200);
    Buffer reference(64000);
    std::mt19937 random(11);
    for (uint8_t& b : reference) {
        b = static_cast<uint8_t>(random());
    }
    Buffer target = reference;
    // Block (5, 3) shows what lay 17 lines up and 21 columns left; block (0, 0) what lay 40
    // lines down, beyond the reach of an offset.
    for (int row = 0; row < 8; ++row) {
        std::memcpy(&target[(24 + row) * 320 + 40], &reference[(7 + row) * 320 + 19], 8);
        std::memcpy(&target[row * 320], &reference[(40 + row) * 320], 8);
    }
    BlockEncoder encoder(layout, {});
    Buffer code, decoded(64000);
    encode_exact(encoder, reference, target, code, decoded);
    EXPECT_EQ(code.size(), 2000u + 63u);  // the far block is raw: 65 bytes instead of 2
    EXPECT_EQ(encoder.last_counts().raw, 1u);
    EXPECT_TRUE(same_rectangle(layout, decode(layout, reference, code), target));
    const int32_t offset = picture_offset(-21, -17);
    const uint16_t raw = static_cast<uint16_t>(offset & 0x3FFF);
    const size_t block = 3 * 40 + 5;
    // Blocks before it are 2-byte copies in place, and the raw block is 65 bytes.
    const size_t at = (block - 1) * 2 + 65;
    EXPECT_EQ(code[at], raw >> 8);
    EXPECT_EQ(code[at + 1], raw & 0xFF);
}

// Index i a grey of i / 4.
Palette grey_palette() {
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<uint8_t>(i / 4);
    }
    return palette;
}

// Lambda trades error for bytes: the larger it is, the smaller the code and the larger the
// distortion, which the encoder counts exactly as the player will show the picture.
TEST(BlockEncoder, LambdaTradesErrorForBytes) {
    const Distortion distortion = Distortion::perceptual(grey_palette());
    const PictureLayout layout = make_picture_layout(160, 96);
    std::mt19937 random(5);
    Buffer reference(64000, 0), target(64000, 0);
    each_pixel(layout, reference, [](int x, int y) { return textured(x, y); });
    each_pixel(layout, target, [&](int x, int y) {
        const int jitter = static_cast<int>(random() % 9) - 4;
        return static_cast<uint8_t>(std::clamp(textured(x + 1, y) + jitter, 0, 255));
    });
    size_t last_bytes = SIZE_MAX;
    uint64_t last_distortion = 0;
    for (const double lambda : {1.0, 100.0, 1e3, 1e4, 1e5, 1e12}) {
        SCOPED_TRACE(lambda);
        BlockEncoder encoder(layout, {});
        Buffer code, decoded(64000, 0);
        const CodedPicture coded = encoder.encode(reference.data(), target.data(), distortion,
                                                  lambda, code, decoded.data());
        EXPECT_EQ(coded.bytes, code.size());
        EXPECT_LE(coded.bytes, last_bytes);
        EXPECT_GE(coded.distortion, last_distortion);
        const Buffer shown = decode(layout, reference, code);
        ASSERT_TRUE(same_rectangle(layout, shown, decoded));
        uint64_t counted = 0;
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                const size_t at = layout.offset + y * 320 + x;
                counted += distortion(target[at], shown[at]);
            }
        }
        EXPECT_EQ(coded.distortion, counted);
        last_bytes = coded.bytes;
        last_distortion = coded.distortion;
    }
    EXPECT_EQ(last_bytes, 2u * 20 * 12);  // every block at its cheapest: two bytes
}

// Where every block changes alike, every block takes its better code at the same lambda: the
// bytes jump from all to nothing. Within a budget, as many blocks as the bytes allow are coded
// well and the rest cheaply.
TEST(BlockEncoder, WithinABudgetAsManyBlocksAsTheBytesAllowAreCodedWell) {
    const Distortion distortion = Distortion::perceptual(grey_palette());
    const PictureLayout layout = make_picture_layout(160, 96);
    Buffer reference(64000, 0), target(64000, 0);
    each_pixel(layout, reference, [](int x, int y) { return textured(x, y); });
    // The same five pixels of every block turn from their shade to its opposite.
    each_pixel(layout, target, [](int x, int y) {
        const int i = (y % 8) * 8 + x % 8;
        const bool flipped = i == 3 || i == 17 || i == 30 || i == 44 || i == 61;
        return static_cast<uint8_t>(flipped ? 255 - textured(x, y) : textured(x, y));
    });
    const size_t blocks = size_t{layout.block_cols} * layout.block_rows;
    const size_t well = 3 + 2 * 5;  // a copy with five dots
    struct Case {
        size_t budget;
        size_t coded_well;  // blocks
    };
    for (const Case& c : {Case{2 * blocks, 0}, Case{2 * blocks + 11 * 100 + 5, 100},
                          Case{well * blocks, blocks}, Case{well * blocks * 2, blocks}}) {
        SCOPED_TRACE(c.budget);
        BlockEncoder encoder(layout, {});
        Buffer code, decoded(64000, 0);
        const CodedPicture coded = encoder.encode_within(
            reference.data(), target.data(), distortion, 1.0, 1e12, c.budget, code, decoded.data());
        EXPECT_EQ(coded.bytes, code.size());
        EXPECT_EQ(coded.bytes, 2 * blocks + (well - 2) * c.coded_well);
        const Buffer shown = decode(layout, reference, code);
        ASSERT_TRUE(same_rectangle(layout, shown, decoded));
        uint64_t counted = 0;
        size_t exact_blocks = 0;
        for (int b = 0; b < static_cast<int>(blocks); ++b) {
            bool exact = true;
            for (int i = 0; i < 64; ++i) {
                const size_t at = layout.offset + (b / layout.block_cols * 8 + i / 8) * 320 +
                                  b % layout.block_cols * 8 + i % 8;
                counted += distortion(target[at], shown[at]);
                exact = exact && target[at] == shown[at];
            }
            exact_blocks += exact ? 1 : 0;
        }
        EXPECT_EQ(coded.distortion, counted);
        EXPECT_EQ(exact_blocks, c.coded_well);
    }
}

}  // namespace
}  // namespace qivo::codec
