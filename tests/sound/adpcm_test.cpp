#include "sound/adpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sound/frame_sound.h"

namespace qivo {
namespace {

using Samples = std::vector<uint8_t>;
using Out = std::array<uint8_t, SOUND_BUFFER_BYTES>;

Samples decode(const Samples& block) {
    Out out;
    out.fill(0xEE);
    const size_t n = decode_adpcm_block(block, out);
    // Nothing past the samples reported is written.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(n), out.end(),
                            [](uint8_t b) { return b == 0xEE; }));
    return Samples(out.begin(), out.begin() + static_cast<long>(n));
}

// The decoder written out step by step as the recommendation gives it, with no folded tables,
// for blocks that are well-formed.
Samples reference_decode(const Samples& block) {
    const size_t count = block[0] | (block[1] << 8);
    int predictor = (block[2] - 128) * 256;
    int index = block[3];
    Samples out{block[2]};
    for (size_t i = 0; i + 1 < count; ++i) {
        const uint8_t byte = block[4 + i / 2];
        const int code = (i % 2 == 0) ? (byte & 15) : (byte >> 4);
        const int step = ADPCM_STEP_TABLE[static_cast<size_t>(index)];
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        predictor = (code & 8) ? predictor - diff : predictor + diff;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + ADPCM_INDEX_TABLE[static_cast<size_t>(code)], 0, 88);
        out.push_back(static_cast<uint8_t>((predictor >> 8) + 128));
    }
    return out;
}

TEST(Adpcm, DecodesTheDocumentedBlocks) {
    struct Case {
        const char* what;
        Samples block;
        Samples samples;
    };
    const Case cases[] = {
        // Code 7 at index 88 saturates the predictor at 32767; the index stays at 88, so code
        // 15 takes the full step back down.
        {"saturating", {0x03, 0x00, 0xFF, 0x58, 0xF7}, {255, 255, 16}},
        {"N = 1 reads no code byte", {0x01, 0x00, 0xA0, 0x10}, {0xA0}},
        {"N = 1 without the index byte", {0x01, 0x00, 0x33}, {0x33}},
        {"N = 0 plays nothing", {0x00, 0x00, 0x80, 0x00, 0x77}, {}},
        {"too short for a first sample", {0x05, 0x00}, {}},
        // Index 0, step 7: codes 0 and 8 change nothing (7 >> 3 is 0), code 4 adds 7 + 0.
        {"small steps", {0x04, 0x00, 0x80, 0x00, 0x80, 0x04}, {128, 128, 128, 128}},
        // An odd count of codes leaves the last high nibble unused.
        {"odd code count", {0x02, 0x00, 0x80, 0x58, 0xF7}, {128, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.block), c.samples) << c.what;
    }
}

TEST(Adpcm, OutOfRangeHeadersAreClampedAndShortDataEndsTheBlock) {
    std::mt19937 random(7);
    Samples codes(3000);
    for (uint8_t& b : codes) {
        b = static_cast<uint8_t>(random());
    }
    auto block_of = [&](uint16_t n, uint8_t index, size_t code_bytes) {
        Samples block{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x90, index};
        block.insert(block.end(), codes.begin(), codes.begin() + static_cast<long>(code_bytes));
        return block;
    };

    // An index above 88 plays as 88.
    EXPECT_EQ(decode(block_of(21, 200, 10)), decode(block_of(21, 88, 10)));

    // N above 4000 plays the first 4000 samples.
    const Samples long_block = decode(block_of(6000, 30, 3000));
    ASSERT_EQ(long_block.size(), SOUND_BUFFER_BYTES);
    EXPECT_EQ(long_block, reference_decode(block_of(4000, 30, 2000)));

    // Codes for 1000 samples but N of 1500: only the samples the bytes hold.
    const Samples short_block = decode(block_of(1500, 30, 500));
    ASSERT_EQ(short_block.size(), 1001u);
    EXPECT_EQ(short_block, reference_decode(block_of(1001, 30, 500)));
}

TEST(Adpcm, TableDrivenDecoderAgreesWithTheStepByStepArithmetic) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 300; ++trial) {
        const uint16_t n = static_cast<uint16_t>(1 + random() % 4000);
        Samples block{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 89)};
        for (size_t i = 0; i < n / 2; ++i) {
            // Long runs of loud codes drive the predictor into both clamps.
            block.push_back(
                static_cast<uint8_t>(trial % 3 == 0 ? 0x77 ^ (random() & 0x88) : random()));
        }
        ASSERT_EQ(decode(block), reference_decode(block)) << "trial " << trial;
    }
}

TEST(FrameSound, PlainBlocksAreCutToOneBufferAndAdpcmBlocksDecoded) {
    Out out{};
    Samples plain(5000);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(frame_sound_samples({plain.data(), 5000, false}, out), SOUND_BUFFER_BYTES);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    ASSERT_EQ(frame_sound_samples({plain.data(), 3, false}, out), 3u);

    const Samples adpcm{0x03, 0x00, 0xFF, 0x58, 0xF7};
    ASSERT_EQ(frame_sound_samples({adpcm.data(), adpcm.size(), true}, out), 3u);
    EXPECT_EQ(Samples(out.begin(), out.begin() + 3), (Samples{255, 255, 16}));

    EXPECT_EQ(frame_sound_samples({nullptr, 0, true}, out), 0u);
    EXPECT_EQ(frame_sound_samples({nullptr, 100, false}, out), 0u);
}

TEST(FrameSound, SilentBlockIsOneFrameAtTheMovieRate) {
    EXPECT_EQ(silent_block_length(1500), 1470u);  // 15 frames a second
    EXPECT_EQ(silent_block_length(2997), 735u);   // 29.97
    EXPECT_EQ(silent_block_length(600), 3675u);
    EXPECT_EQ(silent_block_length(500), SOUND_BUFFER_BYTES);  // 4410 samples do not fit
    EXPECT_EQ(silent_block_length(0), SOUND_BUFFER_BYTES);
}

}  // namespace
}  // namespace qivo
