#include "video/block_decoder.h"

#include <algorithm>
#include <cstring>

namespace qivo {

namespace {

// The bytes from a block's first pixel to just past its last one.
constexpr uint32_t BLOCK_SPAN = 7 * LINE_BYTES + 8;

inline uint64_t load8(const uint8_t* from) {
    uint64_t value;
    std::memcpy(&value, from, 8);
    return value;
}

inline void store8(uint8_t* to, uint64_t value) {
    std::memcpy(to, &value, 8);
}

inline uint64_t replicate(uint8_t colour) {
    return 0x0101010101010101ULL * colour;
}

// Where a block's pixels go. Whether the screen is written is fixed per block by the template
// argument, so the row stores carry no test for it.
template <bool TO_SCREEN>
struct BlockOut {
    uint8_t* back;
    uint8_t* screen;  // used only when TO_SCREEN

    void row(uint32_t r, uint64_t pixels) const {
        store8(back + r * LINE_BYTES, pixels);
        if constexpr (TO_SCREEN) {
            store8(screen + r * LINE_BYTES, pixels);
        }
    }
    void rows(const uint8_t* from, uint32_t stride) const {
        for (uint32_t r = 0; r < 8; ++r) {
            row(r, load8(from + r * stride));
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

// The reference block packed into 64 bytes, the pixel order of the copy modes.
inline void gather(uint8_t* block, const uint8_t* source) {
    for (uint32_t r = 0; r < 8; ++r) {
        std::memcpy(block + r * 8, source + r * LINE_BYTES, 8);
    }
}

inline uint16_t big_endian(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// Decodes one block code, known to be complete, and returns the code that follows it.
template <bool TO_SCREEN>
const uint8_t* decode_block(const uint8_t* code, const uint8_t* reference, uint8_t* back,
                            uint8_t* screen, uint32_t position) {
    const BlockOut<TO_SCREEN> out{back + position, TO_SCREEN ? screen + position : nullptr};
    const uint8_t opcode = code[0];
    const uint8_t mode = opcode & 0xC0;

    if (mode != MODE_SPECIAL) {
        const int32_t offset = block_offset(static_cast<uint16_t>((opcode & 0x3F) << 8 | code[1]));
        const uint8_t* source = source_block(reference, position, offset);
        if (mode == MODE_COPY) {
            if (source != nullptr) {
                out.rows(source, LINE_BYTES);
            }
            return code + 2;
        }
        if (source == nullptr) {
            // Nothing to copy from: skip the literals too, so the next block starts in its place.
            return code + block_code_length(code, MAX_BLOCK_CODE_BYTES);
        }
        alignas(8) uint8_t block[64];
        gather(block, source);
        uint32_t pixel = code[2];  // reference pixels before the first literal
        const uint8_t* next = code + 3;
        if (mode == MODE_COPY_DOTS) {
            // Each literal pixel is followed by the count of reference pixels after it.
            while (pixel < 64) {
                block[pixel] = next[0];
                pixel += 1u + next[1];
                next += 2;
            }
        } else {
            // Literal runs of count + 1 bytes alternate with copy runs of count + 1 pixels.
            while (pixel < 64) {
                const uint32_t count = next[0];
                block[pixel++] = next[1];
                next += 2;
                const uint32_t more = std::min(count, 64 - pixel);
                std::memcpy(block + pixel, next, more);
                next += more;
                pixel += more;
                if (pixel >= 64) {
                    break;
                }
                pixel += 1u + next[0];  // this pixel and `count` more stay the reference's
                next += 1;
            }
        }
        out.rows(block, 8);
        return next;
    }

    switch (opcode) {
        case OP_FILL: {
            const uint64_t pixels = replicate(code[1]);
            for (uint32_t r = 0; r < 8; ++r) {
                out.row(r, pixels);
            }
            return code + 2;
        }
        case OP_SHADE: {
            const uint8_t* source =
                source_block(reference, position, block_offset(big_endian(code + 1)));
            if (source != nullptr) {
                const int32_t delta = static_cast<int16_t>(big_endian(code + 3));
                alignas(8) uint8_t block[64];
                for (uint32_t r = 0; r < 8; ++r) {
                    for (uint32_t c = 0; c < 8; ++c) {
                        const int32_t shaded = source[r * LINE_BYTES + c] + delta;
                        block[r * 8 + c] = static_cast<uint8_t>(std::clamp(shaded, 0, 255));
                    }
                }
                out.rows(block, 8);
            }
            return code + 5;
        }
        case OP_QUARTERS: {
            alignas(8) uint8_t top[8];
            alignas(8) uint8_t bottom[8];
            std::memset(top, code[1], 4);
            std::memset(top + 4, code[2], 4);
            std::memset(bottom, code[3], 4);
            std::memset(bottom + 4, code[4], 4);
            const uint64_t upper = load8(top);
            const uint64_t lower = load8(bottom);
            for (uint32_t r = 0; r < 4; ++r) {
                out.row(r, upper);
                out.row(r + 4, lower);
            }
            return code + 5;
        }
        case OP_SQUARES: {
            for (uint32_t r = 0; r < 4; ++r) {
                const uint8_t* square = code + 1 + r * 4;
                alignas(8) const uint8_t doubled[8] = {square[0], square[0], square[1], square[1],
                                                       square[2], square[2], square[3], square[3]};
                const uint64_t pixels = load8(doubled);
                out.row(2 * r, pixels);
                out.row(2 * r + 1, pixels);
            }
            return code + 17;
        }
        case OP_RAW:
            out.rows(code + 1, 8);
            return code + 65;
        default:
            return code + 1;  // an undefined sub-operation: the block stays as it was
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
        for (uint32_t c = 0; c < layout.block_cols; ++c, ++entry, position += 8) {
            // Near the end of the data each block code is measured before it is trusted.
            const size_t left = static_cast<size_t>(end - next);
            if (left < MAX_BLOCK_CODE_BYTES && block_code_length(next, left) == 0) {
                ran_out = true;
                break;
            }
            if (*entry != 0 && screen != nullptr) {
                next = decode_block<true>(next, reference, destination, screen, position);
            } else {
                next = decode_block<false>(next, reference, destination, screen, position);
            }
        }
        position += layout.row_skip + BLOCK_ROW_ADVANCE;
        y = static_cast<uint16_t>(y + 8);
    }
    guard.unguard_pointer();
    return static_cast<size_t>(next - code);
}

}  // namespace qivo
