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
    // Pixel i of the block, in raster order.
    void pixel(uint32_t i, uint8_t value) const {
        back[(i >> 3) * LINE_BYTES + (i & 7)] = value;
    }
    // `n` literal bytes from `from` at pixels `first` onwards. A run averages eight pixels and
    // mostly crosses a row, so each row's part is merged into the row's eight pixels at once
    // when `wide` says that eight bytes can be read from any byte of the run (they can be
    // unless the picture data ends within seven bytes of the block code).
    void literals(uint32_t first, const uint8_t* from, uint32_t n, bool wide) const {
        if constexpr (std::endian::native == std::endian::little) {
            if (wide) {
                while (n > 0) {
                    const uint32_t column = first & 7;
                    const uint32_t part = std::min(n, 8 - column);
                    const uint64_t mask = (part == 8 ? ~uint64_t{0} : (uint64_t{1} << part * 8) - 1)
                                          << column * 8;
                    uint8_t* row_start = back + (first >> 3) * LINE_BYTES;
                    store8(row_start,
                           (load8(row_start) & ~mask) | (load8(from) << column * 8 & mask));
                    first += part;
                    from += part;
                    n -= part;
                }
                return;
            }
        }
        for (uint32_t k = 0; k < n; ++k) {
            pixel(first + k, from[k]);
        }
    }
};

// The reference block at byte `source`, or null when any of its pixels lies outside the buffer.
inline const uint8_t* source_block(const uint8_t* reference, uint32_t position, int32_t offset) {
    const int64_t source = int64_t{position} + offset;
    if (source < 0 || source + BLOCK_SPAN > PICTURE_BYTES) {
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

// Decodes one block code, known to be complete, into the back picture and returns the code that
// follows it. `wide` allows reading up to seven bytes past the block code. `drawn` tells
// whether the block was written: an undefined sub-operation or a source outside the reference
// leaves it as it was.
const uint8_t* decode_block(const uint8_t* code, const uint8_t* reference, uint8_t* back,
                            uint32_t position, bool wide, bool& drawn) {
    const BlockOut out{back + position};
    drawn = true;
    const uint8_t opcode = code[0];
    const uint8_t mode = opcode & 0xC0;

    if (mode != MODE_SPECIAL) {
        const int32_t offset = block_offset(static_cast<uint16_t>((opcode & 0x3F) << 8 | code[1]));
        const uint8_t* source = source_block(reference, position, offset);
        if (mode == MODE_COPY) {
            if (source != nullptr) {
                out.rows(source, LINE_BYTES);
            } else {
                drawn = false;
            }
            return code + 2;
        }
        if (source == nullptr) {
            drawn = false;
            // Nothing to copy from: skip the literals too, so the next block starts in its place.
            return code + block_code_length(code, MAX_BLOCK_CODE_BYTES);
        }
        // The reference block first, then the literals over it: the reference and the
        // destination are different pictures, so the order cannot change a pixel.
        out.rows(source, LINE_BYTES);
        uint32_t pixel = code[2];  // reference pixels before the first literal
        const uint8_t* next = code + 3;
        if (mode == MODE_COPY_DOTS) {
            // Each literal pixel is followed by the count of reference pixels after it.
            while (pixel < 64) {
                out.pixel(pixel, next[0]);
                pixel += 1u + next[1];
                next += 2;
            }
        } else {
            // Literal runs of count + 1 bytes alternate with copy runs of count + 1 pixels.
            while (pixel < 64) {
                // What of a literal run falls past pixel 63 is dropped.
                const uint32_t run = std::min(next[0] + 1u, 64 - pixel);
                out.literals(pixel, next + 1, run, wide);
                next += 1 + run;
                pixel += run;
                if (pixel >= 64) {
                    break;
                }
                pixel += 1u + next[0];  // this pixel and `count` more stay the reference's
                next += 1;
            }
        }
        return next;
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
                drawn = false;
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
            drawn = false;  // an undefined sub-operation: the block stays as it was
            return code + 1;
    }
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
    const uint8_t* entry = change_map.data();
    uint32_t position = layout.offset;
    uint16_t y = layout.top;
    bool ran_out = false;
    for (uint32_t r = 0; r < layout.block_rows && !ran_out; ++r) {
        guard.guard_pointer_row(y);
        const uint32_t row_start = position;
        uint64_t shown_blocks = 0;  // bit c: block c of this row was written and is selected
        for (uint32_t c = 0; c < layout.block_cols; ++c, position += 8) {
            // Near the end of the data each block code is measured before it is trusted.
            const size_t left = static_cast<size_t>(end - next);
            if (left < MAX_BLOCK_CODE_BYTES && block_code_length(next, left) == 0) {
                ran_out = true;
                break;
            }
            bool drawn;
            const bool wide = left >= MAX_BLOCK_CODE_BYTES + 7;
            next = decode_block(next, reference, destination, position, wide, drawn);
            shown_blocks |= uint64_t{drawn && entry[c] != 0} << c;
        }
        if (screen != nullptr) {
            show_blocks(layout, destination, screen, row_start, shown_blocks);
        }
        entry += layout.block_cols;
        position = row_start + 8u * layout.block_cols + layout.row_skip + BLOCK_ROW_ADVANCE;
        y = static_cast<uint16_t>(y + 8);
    }
    guard.unguard_pointer();
    return static_cast<size_t>(next - code);
}

}  // namespace qivo
