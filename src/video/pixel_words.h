// Eight pixels of a row moved as one 64-bit word: the unit the picture decoders copy, fill and
// double in, since a block row and a screen span are both multiples of eight bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qivo {

inline uint64_t load8(const uint8_t* from) {
    uint64_t value;
    std::memcpy(&value, from, 8);
    return value;
}

inline void store8(uint8_t* to, uint64_t value) {
    std::memcpy(to, &value, 8);
}

// Four pixels each shown twice side by side, as one row of eight.
inline uint64_t doubled_pixels(const uint8_t* from) {
#if defined(__SSE2__)
    // Interleaving the bytes with themselves doubles them in one step; the shifts and masks of
    // the portable form are a chain of eight dependent operations on every line.
    int32_t four;
    std::memcpy(&four, from, 4);
    const __m128i pixels = _mm_cvtsi32_si128(four);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpacklo_epi8(pixels, pixels)));
#else
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t four;
        std::memcpy(&four, from, 4);
        uint64_t spread = four;
        spread = (spread | spread << 16) & 0x0000FFFF0000FFFFULL;
        spread = (spread | spread << 8) & 0x00FF00FF00FF00FFULL;
        return spread | spread << 8;
    } else {
        const uint8_t pixels[8] = {from[0], from[0], from[1], from[1],
                                   from[2], from[2], from[3], from[3]};
        return load8(pixels);
    }
#endif
}

}  // namespace qivo
