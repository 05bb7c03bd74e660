/*
 * Encodes 8-bit unsigned sound with encode_adpcm_block and decodes it back through the player's
 * decode_adpcm_block. The tests check block sizes, header fields, sample counts and how faithfully
 * the sound survives. The helpers sine and snr_db make tones centred on 128 and measure the
 * decoded error against them in decibels.
 */
#include "codec/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "sound/adpcm.h"

namespace qivo {
namespace {

using Samples = std::vector<uint8_t>;

// Decodes into a buffer of SOUND_BUFFER_BYTES and keeps only the n samples the decoder reports, so
// the result's size can be compared with the input's.
Samples decode(const Samples& block) {
    std::array<uint8_t, SOUND_BUFFER_BYTES> out{};
    const size_t n = decode_adpcm_block(block, out);
    return Samples(out.begin(), out.begin() + static_cast<long>(n));
}

Samples sine(double hz, size_t first, size_t count) {
    Samples s(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / 22050.0;
        // 128 is the silent level, and an amplitude of 127 keeps the rounded value within 1..255.
        s[i] = static_cast<uint8_t>(std::lround(128 + 127 * std::sin(2 * M_PI * hz * t)));
    }
    return s;
}

double snr_db(const Samples& original, const Samples& decoded) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        // Signal power is measured around the 128 midline and noise as decoded minus original.
        // With no error and some signal, the ratio is infinite and passes any lower bound.
        const double s = original[i] - 128.0;
        const double e = static_cast<double>(decoded[i]) - original[i];
        signal += s * s;
        noise += e * e;
    }
    return 10 * std::log10(signal / noise);
}

TEST(AdpcmEncoder, KeepsAFullScaleToneAbove30Decibels) {
    // A second of a 440 Hz tone, block by block as a movie of 15 frames a second carries it,
    // and in the largest blocks.
    for (size_t block_length : {size_t{1470}, size_t{4000}}) {
        Samples original;
        Samples decoded;
        // 1470 is 22050 / 15, one frame's samples at 15 frames a second. Because first carries on
        // across blocks, the tone runs unbroken from block to block. With 4000, the last block
        // starts at 20000 and runs past 22050.
        for (size_t first = 0; first < 22050; first += block_length) {
            const Samples part = sine(440, first, block_length);
            const Samples block = encode_adpcm_block(part);
            ASSERT_EQ(block.size(), adpcm_block_bytes(block_length));
            const Samples back = decode(block);
            ASSERT_EQ(back.size(), part.size());
            original.insert(original.end(), part.begin(), part.end());
            decoded.insert(decoded.end(), back.begin(), back.end());
        }
        EXPECT_GE(snr_db(original, decoded), 30.0) << block_length;
    }
}

TEST(AdpcmEncoder, SilenceDecodesToSilence) {
    const Samples silence(4000, 128);
    EXPECT_EQ(decode(encode_adpcm_block(silence)), silence);
}

TEST(AdpcmEncoder, AStepSettlesOnItsLevelAndStaysThere) {
    // A decoder that drifted from the encoder's idea of it would wander off the level.
    Samples step(4000, 200);
    // Sample 0 is silent and every later one is 200, so the encoder must climb 72 levels; from
    // sample 100 on, each decoded value must be exactly 200.
    step[0] = 128;
    const Samples back = decode(encode_adpcm_block(step));
    for (size_t i = 100; i < back.size(); ++i) {
        ASSERT_EQ(back[i], 200) << i;
    }
}

TEST(AdpcmEncoder, EveryBlockLengthDecodesToItsSampleCount) {
    std::mt19937 random(99);
    for (size_t count :
         {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{1471}, size_t{3999}, size_t{4000}}) {
        Samples noise(count);
        for (uint8_t& s : noise) {
            // Values fall in 96..159 (96 plus 0..63).
            s = static_cast<uint8_t>(96 + random() % 64);
        }
        const Samples block = encode_adpcm_block(noise);
        ASSERT_EQ(block.size(), adpcm_block_bytes(count)) << count;
        // Bytes 0 and 1 hold the sample count, low byte first; for example, 1471 is stored as
        // 0xBF, 0x05.
        EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(count));
        EXPECT_LE(block[3], ADPCM_MAX_INDEX);
        const Samples back = decode(block);
        ASSERT_EQ(back.size(), count);
        // The first sample must come back exactly, while later ones need only reach 12 dB.
        EXPECT_EQ(back[0], noise[0]);
        if (count > 1) {
            EXPECT_GE(snr_db(noise, back), 12.0) << count;
        }
    }
}

TEST(AdpcmEncoder, NoSamplesMakeNoBlockAndTooManyAreRefused) {
    EXPECT_TRUE(encode_adpcm_block({}).empty());
    const Samples too_many(4001, 128);
    EXPECT_THROW(encode_adpcm_block(too_many), std::invalid_argument);
}

}  // namespace
}  // namespace qivo
