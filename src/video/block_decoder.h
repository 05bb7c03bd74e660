// The block decoder: a coded picture is one block code per 8x8 block in raster order, each
// describing the block by itself or against the reference picture (the picture presented last).
// The decoder writes the new picture into the back picture and, for the blocks that a change
// map selects, into screen memory in the same pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/picture_layout.h"
#include "platform/vga.h"
#include "video/change_map.h"
#include "video/pointer_guard.h"

namespace qivo {

// The top two bits of a block code's opcode.
inline constexpr uint8_t MODE_COPY = 0x00;
inline constexpr uint8_t MODE_COPY_DOTS = 0x40;
inline constexpr uint8_t MODE_COPY_RUNS = 0x80;
inline constexpr uint8_t MODE_SPECIAL = 0xC0;
// Sub-operations of MODE_SPECIAL, as whole opcodes. Every other opcode from 0xC2 to 0xFE takes
// one byte and leaves its block as it was.
inline constexpr uint8_t OP_FILL = 0xC0;
inline constexpr uint8_t OP_SHADE = 0xC1;
inline constexpr uint8_t OP_QUARTERS = 0xC3;
inline constexpr uint8_t OP_SQUARES = 0xCF;
inline constexpr uint8_t OP_RAW = 0xFF;

inline constexpr uint32_t PICTURE_BYTES = 64000;
inline constexpr uint32_t LINE_BYTES = 320;
// From a block row's first block to the next row's, past the 8 * block_cols bytes already moved.
inline constexpr uint32_t BLOCK_ROW_ADVANCE = 2240;
// The longest block code: MODE_COPY_DOTS with a literal on every pixel.
inline constexpr size_t MAX_BLOCK_CODE_BYTES = 3 + 2 * 64;

// A 14-bit reference offset whose bit 13 is the sign: -8192 to +8191.
constexpr int32_t block_offset(uint16_t raw) {
    const int32_t value = raw & 0x3FFF;
    return (value & 0x2000) != 0 ? value - 16384 : value;
}

// True when the layout is a centred rectangle of whole blocks inside the 320x200 screen, as the
// drawing loops assume. The movie reader refuses other headers; the drawing code checks again so
// that a wrong layout can never send it outside its buffers.
bool layout_fits_screen(const PictureLayout& layout);

// Bytes that the block code at `code` takes, or 0 when it needs more than `available` bytes.
size_t block_code_length(const uint8_t* code, size_t available);

// Decodes the coded picture (`code_length` bytes at `code`) against `reference` (64000 bytes)
// into `destination` (64000 bytes), and the blocks whose `change_map` entry is nonzero also into
// `screen` (64000 bytes; null sends nothing to the screen). The pointer is kept out of the way
// of each block row before it is drawn and put back at the end.
//
// Decoding stops at the first block code that runs past the picture data; the blocks from there
// on are left as they were. A block whose source lies outside the reference buffer is left as it
// was too. Returns the bytes of code that were decoded.
size_t decode_block_frame(const PictureLayout& layout, const uint8_t* reference,
                          const uint8_t* code, size_t code_length, uint8_t* destination,
                          uint8_t* screen, const ChangeMap& change_map, PointerGuard& guard);

}  // namespace qivo
