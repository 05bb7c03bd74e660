#include "video/block_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/pixel_words.h"

namespace qivo {

namespace {

// The bytes from a block's first pixel to just past its last one.
constexpr uint32_t BLOCK_SPAN = 7 * LINE_BYTES + 8;
// Code that may be read from a block code's start on the fast path: the longest block code, and
// the 64 bytes that copying a literal run whole reads from any byte of it.
constexpr size_t FAST_MARGIN = MAX_BLOCK_CODE_BYTES + 64;

inline uint64_t replicate(uint8_t colour) {
    return 0x0101010101010101ULL * colour;
}

// A row of eight pixels: four of `left`, then four of `right`.
inline uint64_t halves(uint8_t left, uint8_t right) {
    uint8_t pixels[8];
    std::memset(pixels, left, 4);
    std::memset(pixels + 4, right, 4);
    return load8(pixels);
}

// Where a block's pixels go in the back picture. The row loops are unrolled: a block is only
// eight rows, and counting them cost as much as the stores.
struct BlockOut {
    uint8_t* back;

    void row(uint32_t r, uint64_t pixels) const { store8(back + r * LINE_BYTES, pixels); }
    void rows(const uint8_t* from, uint32_t stride) const {
#pragma GCC unroll 8
        for (uint32_t r = 0; r < 8; ++r) {
            row(r, load8(from + r * stride));
        }
    }
    void fill(uint64_t pixels) const {
#pragma GCC unroll 8
        for (uint32_t r = 0; r < 8; ++r) {
            row(r, pixels);
        }
    }
};

// Copies `n` bytes, 1 to 64, as at most two overlapping moves of one width: no byte outside the
// `n` is read or written. For the last block codes of a picture, whose literals may end the
// picture data.
inline void copy_exactly(uint8_t* to, const uint8_t* from, uint32_t n) {
    const auto two = [&](auto width) {
        constexpr uint32_t w = decltype(width)::value;
        uint8_t head[w];
        uint8_t tail[w];
        std::memcpy(head, from, w);
        std::memcpy(tail, from + n - w, w);
        std::memcpy(to, head, w);
        std::memcpy(to + n - w, tail, w);
    };
    if (n >= 16) {
        if (n >= 32) {
            two(std::integral_constant<uint32_t, 32>{});
        } else {
            two(std::integral_constant<uint32_t, 16>{});
        }
    } else if (n >= 8) {
        two(std::integral_constant<uint32_t, 8>{});
    } else if (n >= 4) {
        two(std::integral_constant<uint32_t, 4>{});
    } else if (n >= 2) {
        two(std::integral_constant<uint32_t, 2>{});
    } else {
        to[0] = from[0];
    }
}

// The reference block at byte `source`, or null when any of its pixels lies outside the buffer.
inline const uint8_t* source_block(const uint8_t* reference, uint32_t position, int32_t offset) {
    const int64_t source = int64_t{position} + offset;
    // One unsigned comparison: a negative start wraps to a huge one.
    if (static_cast<uint64_t>(source) > PICTURE_BYTES - BLOCK_SPAN) {
        return nullptr;
    }
    return reference + source;
}

inline uint16_t big_endian(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// Each pixel of the source block plus `delta`, limited to 0..255.
void shade(const BlockOut& out, const uint8_t* source, int32_t delta) {
#if defined(__SSE2__)
    // Saturating byte arithmetic limits the sum exactly: a delta beyond 255 either way takes
    // every pixel to the limit, as 255 itself does. One of the two steps is always 0.
    const __m128i up = _mm_set1_epi8(static_cast<char>(std::clamp(delta, 0, 255)));
    const __m128i down = _mm_set1_epi8(static_cast<char>(std::clamp(-delta, 0, 255)));
#pragma GCC unroll 8
    for (uint32_t r = 0; r < 8; ++r) {
        __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + r * LINE_BYTES));
        pixels = _mm_subs_epu8(_mm_adds_epu8(pixels, up), down);
        out.row(r, static_cast<uint64_t>(_mm_cvtsi128_si64(pixels)));
    }
#else
    for (uint32_t r = 0; r < 8; ++r) {
        uint8_t pixels[8];
        for (uint32_t c = 0; c < 8; ++c) {
            const int32_t shaded = source[r * LINE_BYTES + c] + delta;
            pixels[c] = static_cast<uint8_t>(std::clamp(shaded, 0, 255));
        }
        out.row(r, load8(pixels));
    }
#endif
}

// A MODE_COPY_DOTS or MODE_COPY_RUNS block: the reference block with literal pixels over it.
// The block is put together in raster order (pixel i at byte i) from the reference block and
// then stored row by row: a literal pixel is one store at its own index, and a run one copy
// however many rows it crosses. Returns the code that follows.
//
// On the fast path (FAST: at least FAST_MARGIN bytes of code from `code` on) a literal run is
// copied as 32 bytes, or 64 when it is longer, whatever its length, into its place and past it,
// so that no branch depends on its exact length; the copy run after it puts back the 32
// reference pixels from its start, which covers all that went past (a run of n <= 32 went at
// most 32 - n past its end, a longer one less than 32). The last block codes of a picture copy
// each literal run exactly, and their copy runs have nothing to put back.
template <bool FAST>
const uint8_t* literal_block(const uint8_t* code, uint8_t mode, const uint8_t* source,
                             const BlockOut& out) {
    // 64 bytes past the block's own, for the copies that run past it: they are never stored in
    // the picture.
    alignas(16) uint8_t pixels[128];
#pragma GCC unroll 8
    for (uint32_t r = 0; r < 8; ++r) {
        store8(pixels + r * 8, load8(source + r * LINE_BYTES));
    }
    uint32_t pixel = code[2];  // reference pixels before the first literal
    const uint8_t* next = code + 3;
    if (mode == MODE_COPY_DOTS) {
        // Each literal pixel is followed by the count of reference pixels after it.
        while (pixel < 64) {
            pixels[pixel] = next[0];
            pixel += 1u + next[1];
            next += 2;
        }
        out.rows(pixels, 8);
        return next;
    }
    // Literal runs of count + 1 bytes alternate with copy runs of count + 1 pixels, from a
    // literal run on. What of a run falls past pixel 63 is dropped, and a literal run takes only
    // the bytes up to pixel 63.
    alignas(16) uint8_t reference[128];
    if constexpr (FAST) {
        std::memcpy(reference, pixels, 64);
    }
    while (pixel < 64) {
        const uint32_t literals = std::min(next[0] + 1u, 64 - pixel);
        if constexpr (FAST) {
            if (literals <= 32) {
                std::memcpy(pixels + pixel, next + 1, 32);
            } else {
                std::memcpy(pixels + pixel, next + 1, 64);
            }
        } else {
            copy_exactly(pixels + pixel, next + 1, literals);
        }
        next += 1 + literals;
        pixel += literals;
        if (pixel >= 64) {
            break;
        }
        if constexpr (FAST) {
            std::memcpy(pixels + pixel, reference + pixel, 32);
        }
        pixel += 1u + next[0];
        next += 1;
    }
    out.rows(pixels, 8);
    return next;
}

// Decodes one block code, known to be complete, into the back picture and returns the code that
// follows it. FAST: at least FAST_MARGIN bytes of code lie from `code` on. A block that is not
// written (an undefined sub-operation, or a source outside the reference) clears its bit in
// `written`.
template <bool FAST>
inline const uint8_t* decode_block(const uint8_t* code, const uint8_t* reference, uint8_t* back,
                                   uint32_t position, uint64_t& written, uint64_t bit) {
    const BlockOut out{back + position};
    const uint8_t opcode = code[0];
    const uint8_t mode = opcode & 0xC0;

    if (mode != MODE_SPECIAL) {
        const int32_t offset = block_offset(static_cast<uint16_t>((opcode & 0x3F) << 8 | code[1]));
        const uint8_t* source = source_block(reference, position, offset);
        if (source == nullptr) {
            written &= ~bit;
            // Nothing to copy from: skip the literals too, so the next block starts in its place.
            return code + block_code_length(code, MAX_BLOCK_CODE_BYTES);
        }
        if (mode == MODE_COPY) {
            out.rows(source, LINE_BYTES);
            return code + 2;
        }
        return literal_block<FAST>(code, mode, source, out);
    }

    switch (opcode) {
        case OP_FILL:
            out.fill(replicate(code[1]));
            return code + 2;
        case OP_SHADE: {
            const uint8_t* source =
                source_block(reference, position, block_offset(big_endian(code + 1)));
            if (source != nullptr) {
                shade(out, source, static_cast<int16_t>(big_endian(code + 3)));
            } else {
                written &= ~bit;
            }
            return code + 5;
        }
        case OP_QUARTERS: {
            const uint64_t upper = halves(code[1], code[2]);
            const uint64_t lower = halves(code[3], code[4]);
#pragma GCC unroll 4
            for (uint32_t r = 0; r < 4; ++r) {
                out.row(r, upper);
                out.row(r + 4, lower);
            }
            return code + 5;
        }
        case OP_SQUARES: {
#pragma GCC unroll 4
            for (uint32_t r = 0; r < 4; ++r) {
                const uint64_t pixels = doubled_pixels(code + 1 + r * 4);
                out.row(2 * r, pixels);
                out.row(2 * r + 1, pixels);
            }
            return code + 17;
        }
        case OP_RAW:
            out.rows(code + 1, 8);
            return code + 65;
        default:
            written &= ~bit;  // an undefined sub-operation: the block stays as it was
            return code + 1;
    }
}

// A run of MODE_COPY codes with one offset from the code at `code`, of at most `most` blocks:
// the blocks lie side by side in the row and so do their sources, so the run is copied as one
// span of 8 * n pixels on each of its eight lines, 16 at a time. Returns n, or 0 when the
// span's source leaves the reference buffer (each block is then taken on its own). Reads up to
// 2 * `most` bytes of code.
inline uint32_t copy_span(const uint8_t* code, uint32_t most, const uint8_t* reference,
                          uint8_t* back, uint32_t position) {
    uint16_t first;
    std::memcpy(&first, code, 2);
    uint32_t n = 1;
    while (n < most) {
        uint16_t other;
        std::memcpy(&other, code + 2 * n, 2);
        if (other != first) {
            break;
        }
        ++n;
    }
    const int32_t offset = block_offset(static_cast<uint16_t>((code[0] & 0x3F) << 8 | code[1]));
    const int64_t source = int64_t{position} + offset;
    const uint32_t width = 8 * n;
    if (source < 0 || source + 7 * LINE_BYTES + width > PICTURE_BYTES) {
        return 0;
    }
    const uint8_t* from = reference + source;
    uint8_t* to = back + position;
    if (n == 1) {
        BlockOut{to}.rows(from, LINE_BYTES);
        return 1;
    }
    // The last 16 pixels of a line overlap the ones before when the span is an odd number of
    // blocks.
#pragma GCC unroll 8
    for (uint32_t line = 0; line < 8; ++line) {
        const uint8_t* f = from + line * LINE_BYTES;
        uint8_t* t = to + line * LINE_BYTES;
        for (uint32_t x = 0; x + 16 < width; x += 16) {
            std::memcpy(t + x, f + x, 16);
        }
        std::memcpy(t + width - 16, f + width - 16, 16);
    }
    return n;
}

// Bit c set for each map entry of a block row, from `first` on, that is nonzero.
uint64_t selected_blocks(const ChangeMap& map, size_t first, uint32_t count) {
    uint64_t selected = 0;
    uint32_t c = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight entries at a time, while eight can be read: bit 7 of each byte is set when the
        // byte is nonzero, and a multiplication gathers the eight bits side by side.
        constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
        for (; c < count && first + c + 8 <= map.size(); c += 8) {
            const uint64_t bytes = load8(map.data() + first + c);
            const uint64_t nonzero = (((bytes & LOW7) + LOW7) | bytes) & ~LOW7;
            selected |= ((nonzero >> 7) * 0x0102040810204080ULL >> 56) << c;
        }
    }
    for (; c < count; ++c) {
        selected |= uint64_t{map[first + c] != 0} << c;
    }
    return selected & ((uint64_t{1} << count) - 1);
}

// Puts the blocks of one block row that were written and that the map selects (bit c of
// `blocks` for block c) on the screen, from the back picture where they were just decoded.
// Neighbouring blocks go as one span per line, and a whole row of a full-width picture as one
// copy: the screen gets wide stores instead of a second store of every eight pixels. The row is
// on the screen before the pointer guard moves on to the next one.
void show_blocks(const PictureLayout& layout, const uint8_t* back, uint8_t* screen,
                 uint32_t row_start, uint64_t blocks) {
    if (layout.block_cols == 40 && blocks == (uint64_t{1} << 40) - 1) {
        std::memcpy(screen + row_start, back + row_start, 8 * LINE_BYTES);
        return;
    }
    while (blocks != 0) {
        const int first = std::countr_zero(blocks);
        const int count = std::countr_one(blocks >> first);
        blocks &= ~(((uint64_t{1} << count) - 1) << first);
        const uint32_t start = row_start + static_cast<uint32_t>(first) * 8;
        const auto span = static_cast<size_t>(count) * 8;
        for (uint32_t k = 0; k < 8; ++k) {
            std::memcpy(screen + start + k * LINE_BYTES, back + start + k * LINE_BYTES, span);
        }
    }
}

}  // namespace

bool layout_fits_screen(const PictureLayout& layout) {
    return layout.width <= SCREEN_WIDTH && layout.height <= SCREEN_HEIGHT &&
           layout.block_cols * 8 == layout.width && layout.block_rows * 8 == layout.height &&
           layout.row_skip == LINE_BYTES - layout.width &&
           layout.left + layout.width <= SCREEN_WIDTH &&
           layout.top + layout.height <= SCREEN_HEIGHT &&
           layout.offset == layout.top * LINE_BYTES + layout.left;
}

size_t block_code_length(const uint8_t* code, size_t available) {
    if (available < 1) {
        return 0;
    }
    const uint8_t opcode = code[0];
    const uint8_t mode = opcode & 0xC0;
    if (mode == MODE_COPY) {
        return available >= 2 ? 2 : 0;
    }
    if (mode == MODE_SPECIAL) {
        size_t length = 1;
        switch (opcode) {
            case OP_FILL:
                length = 2;
                break;
            case OP_SHADE:
            case OP_QUARTERS:
                length = 5;
                break;
            case OP_SQUARES:
                length = 17;
                break;
            case OP_RAW:
                length = 65;
                break;
            default:
                break;
        }
        return available >= length ? length : 0;
    }
    if (available < 3) {
        return 0;
    }
    size_t used = 3;
    uint32_t pixel = code[2];
    if (mode == MODE_COPY_DOTS) {
        while (pixel < 64) {
            if (available - used < 2) {
                return 0;
            }
            pixel += 1u + code[used + 1];
            used += 2;
        }
        return used;
    }
    while (pixel < 64) {
        if (available - used < 2) {
            return 0;
        }
        const uint32_t count = code[used];
        used += 2;
        ++pixel;
        const uint32_t more = std::min(count, 64 - pixel);
        if (available - used < more) {
            return 0;
        }
        used += more;
        pixel += more;
        if (pixel >= 64) {
            break;
        }
        if (available - used < 1) {
            return 0;
        }
        pixel += 1u + code[used];
        used += 1;
    }
    return used;
}

size_t decode_block_frame(const PictureLayout& layout, const uint8_t* reference,
                          const uint8_t* code, size_t code_length, uint8_t* destination,
                          uint8_t* screen, const ChangeMap& change_map, PointerGuard& guard) {
    if (!layout_fits_screen(layout) || code == nullptr) {
        return 0;
    }
    const uint8_t* next = code;
    const uint8_t* const end = code + code_length;
    // Block codes that start before this are decoded without being measured first.
    const uint8_t* const fast_end = code_length > FAST_MARGIN ? end - FAST_MARGIN : code;
    size_t entry = 0;  // the row's first change map entry
    uint32_t position = layout.offset;
    uint16_t y = layout.top;
    bool ran_out = false;
    for (uint32_t r = 0; r < layout.block_rows && !ran_out; ++r) {
        guard.guard_pointer_row(y);
        const uint32_t row_start = position;
        uint64_t written = ~uint64_t{0};  // bit c: block c of this row was written
        uint32_t c = 0;
        while (c < layout.block_cols) {
            const uint64_t bit = uint64_t{1} << c;
            if (next < fast_end) {
                if ((next[0] & 0xC0) == MODE_COPY) {
                    const uint32_t blocks =
                        copy_span(next, layout.block_cols - c, reference, destination, position);
                    if (blocks != 0) {
                        next += 2 * blocks;
                        c += blocks;
                        position += 8 * blocks;
                        continue;
                    }
                }
                next = decode_block<true>(next, reference, destination, position, written, bit);
                ++c;
                position += 8;
                continue;
            }
            // Near the end of the data each block code is measured before it is trusted.
            if (block_code_length(next, static_cast<size_t>(end - next)) == 0) {
                ran_out = true;
                break;
            }
            next = decode_block<false>(next, reference, destination, position, written, bit);
            ++c;
            position += 8;
        }
        if (screen != nullptr) {
            // Only the blocks decoded: a row the data ran out in shows the ones before.
            const uint64_t decoded = (uint64_t{1} << c) - 1;
            show_blocks(layout, destination, screen, row_start,
                        written & decoded & selected_blocks(change_map, entry, layout.block_cols));
        }
        entry += layout.block_cols;
        position = row_start + 8u * layout.block_cols + layout.row_skip + BLOCK_ROW_ADVANCE;
        y = static_cast<uint16_t>(y + 8);
    }
    guard.unguard_pointer();
    return static_cast<size_t>(next - code);
}

}  // namespace qivo
