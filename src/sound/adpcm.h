// The movie's ADPCM sound blocks: a u16 sample count N, the first sample as it stands, the
// initial step index, then N - 1 four-bit codes, two to a byte, low nibble first. The codes are
// those of the IMA/DVI recommendation, one channel, decoded to unsigned 8-bit samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sound/sound_format.h"

namespace qivo {

inline constexpr size_t ADPCM_HEADER_BYTES = 4;
inline constexpr int ADPCM_MAX_INDEX = 88;

inline constexpr std::array<int32_t, 89> ADPCM_STEP_TABLE = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr std::array<int32_t, 16> ADPCM_INDEX_TABLE = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                              -1, -1, -1, -1, 2, 4, 6, 8};

// The arithmetic of one code, as the decoder applies it: the change to the 16-bit predictor
// (before clamping) and the step index that follows.
constexpr int32_t adpcm_code_diff(int32_t step, uint8_t code) {
    int32_t diff = step >> 3;
    if (code & 4) {
        diff += step;
    }
    if (code & 2) {
        diff += step >> 1;
    }
    if (code & 1) {
        diff += step >> 2;
    }
    return (code & 8) ? -diff : diff;
}

constexpr int adpcm_next_index(int index, uint8_t code) {
    const int next = index + ADPCM_INDEX_TABLE[code & 15];
    return next < 0 ? 0 : (next > ADPCM_MAX_INDEX ? ADPCM_MAX_INDEX : next);
}

constexpr int32_t adpcm_clamp_predictor(int32_t predictor) {
    return predictor < -32768 ? -32768 : (predictor > 32767 ? 32767 : predictor);
}

constexpr uint8_t adpcm_output(int32_t predictor) {
    return static_cast<uint8_t>((predictor >> 8) + 128);
}

// The bytes a block of `samples` samples takes: 4 + ceil((samples - 1) / 2).
constexpr size_t adpcm_block_bytes(size_t samples) {
    return samples == 0 ? ADPCM_HEADER_BYTES : ADPCM_HEADER_BYTES + samples / 2;
}

// Decodes one block into `out`. N above 4000 is taken as 4000, an initial index above 88 as 88,
// and a block whose bytes end early yields only the samples they hold; N = 0 yields nothing.
// Returns the number of samples written.
size_t decode_adpcm_block(std::span<const uint8_t> block,
                          std::span<uint8_t, SOUND_BUFFER_BYTES> out);

}  // namespace qivo
