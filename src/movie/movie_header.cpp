/*
 * Reads the movie header and seek index entries from their little-endian bytes, derives the frame
 * count, the usable index count and the read-ahead ring geometry, and decides whether the header
 * can be played. ring_geometry's numbers only mean something for a header that header_refusal
 * accepts.
 */
#include "movie/movie_header.h"

#include <algorithm>

namespace qivo {

MovieHeader parse_movie_header(const uint8_t* bytes) {
    MovieHeader header;
    header.width = read_u16_le(bytes + HEADER_WIDTH);
    header.height = read_u16_le(bytes + HEADER_HEIGHT);
    header.frame_rate = read_u16_le(bytes + HEADER_FRAME_RATE);
    header.spare_word = read_u16_le(bytes + HEADER_SPARE_WORD);
    header.sound_mode = read_u16_le(bytes + HEADER_SOUND_MODE);
    header.first_frame = read_u32_le(bytes + HEADER_FIRST_FRAME);
    header.last_frame = read_u32_le(bytes + HEADER_LAST_FRAME);
    header.data_rate = read_u32_le(bytes + HEADER_DATA_RATE);
    header.adpcm = read_u16_le(bytes + HEADER_ADPCM);
    header.index_offset = read_u32_le(bytes + HEADER_INDEX_OFFSET);
    header.index_size = read_u32_le(bytes + HEADER_INDEX_SIZE);
    return header;
}

IndexEntry parse_index_entry(const uint8_t* bytes) {
    return IndexEntry{read_u32_le(bytes), read_u32_le(bytes + 4)};
}

uint32_t header_frame_count(const MovieHeader& header) {
    // For example, first_frame 10 and last_frame 19 give 10. The count is 0 only when last_frame +
    // 1 wraps to first_frame.
    return static_cast<uint32_t>(header.last_frame - header.first_frame + 1u);
}

uint16_t header_index_count(const MovieHeader& header) {
    // For example, an index_size of 20 gives 2 entries and leaves 4 bytes unused. An index_size of
    // 4096 gives 512, which is held to 128.
    return static_cast<uint16_t>(
        std::min<uint32_t>(header.index_size / INDEX_ENTRY_BYTES, INDEX_CAPACITY));
}

uint32_t block_size_quotient(const MovieHeader& header) {
    if (header.frame_rate == 0) {
        return 0;
    }
    // For example, data_rate 150000 at frame_rate 1500 (15 fps) gives 15000000 / 1500 = 10000
    // bytes.
    const auto product = static_cast<uint32_t>(header.data_rate * 100u);
    return product / header.frame_rate;
}

RingGeometry ring_geometry(const MovieHeader& header) {
    RingGeometry geometry;
    geometry.block_size = static_cast<uint16_t>(block_size_quotient(header));
    if (geometry.block_size != 0) {
        // For example, a block size of 10000 gives 13 blocks, leaving the rest of the 131072 bytes
        // unused.
        geometry.block_count = static_cast<uint16_t>(RING_BYTES / geometry.block_size);
    }
    return geometry;
}

namespace {

bool placeable(uint16_t size, uint16_t screen) {
    // For example, 320 passes, while 100 fails because 100 % 8 = 4.
    return size != 0 && size % 8 == 0 && size <= screen;
}

}  // namespace

std::string header_refusal(const MovieHeader& header) {
    if (!placeable(header.width, 320) || !placeable(header.height, 200)) {
        return "picture of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
               " is not whole 8x8 blocks within 320x200";
    }
    if (header_frame_count(header) == 0) {
        return "no frames (first frame " + std::to_string(header.first_frame) + ", last frame " +
               std::to_string(header.last_frame) + ")";
    }
    if (header.frame_rate == 0) {
        return "frame rate 0 gives no read-ahead block size";
    }
    const uint32_t quotient = block_size_quotient(header);
    // Below 3 bytes the count of blocks in the 128 KB ring no longer fits 16 bits.
    if (quotient < 3 || quotient > 65535) {
        return "read-ahead block size " + std::to_string(quotient) + " (data rate " +
               std::to_string(header.data_rate) + ", frame rate " +
               std::to_string(header.frame_rate) + ") is outside 3 to 65535 bytes";
    }
    return {};
}

}  // namespace qivo
