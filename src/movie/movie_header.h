// The movie file's fixed parts: the 256-byte header, the 8-byte seek index entries, and what the
// player derives from the header. Every field is read byte by byte from its little-endian place,
// so the layout never depends on how a compiler packs a struct.
#pragma once

#include <cstdint>
#include <string>

#include "movie/picture_layout.h"

namespace qivo {

inline constexpr uint32_t MOVIE_HEADER_BYTES = 256;
inline constexpr uint32_t FIRST_RECORD_OFFSET = 256;  // the records always start here
inline constexpr uint32_t INDEX_ENTRY_BYTES = 8;
inline constexpr uint16_t INDEX_CAPACITY = 128;  // entries held in memory; later ones are not read
inline constexpr uint32_t INDEX_CAPACITY_BYTES = INDEX_CAPACITY * INDEX_ENTRY_BYTES;
inline constexpr uint32_t PALETTE_BYTES = 768;

// Where each header field the player reads lies; every other byte is ignored.
inline constexpr uint32_t HEADER_WIDTH = 0x5A;
inline constexpr uint32_t HEADER_HEIGHT = 0x5C;
inline constexpr uint32_t HEADER_FRAME_RATE = 0x6A;
inline constexpr uint32_t HEADER_SPARE_WORD = 0x6C;
inline constexpr uint32_t HEADER_SOUND_MODE = 0x6E;
inline constexpr uint32_t HEADER_FIRST_FRAME = 0x70;
inline constexpr uint32_t HEADER_LAST_FRAME = 0x74;
inline constexpr uint32_t HEADER_DATA_RATE = 0x7C;
inline constexpr uint32_t HEADER_ADPCM = 0x8A;
inline constexpr uint32_t HEADER_INDEX_OFFSET = 0x8C;
inline constexpr uint32_t HEADER_INDEX_SIZE = 0x90;

struct MovieHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t frame_rate = 0;  // frames per second times 100
    uint16_t spare_word = 0;  // read, but nothing depends on it
    uint16_t sound_mode = 0;  // 0: records carry no sound
    uint32_t first_frame = 0;
    uint32_t last_frame = 0;
    uint32_t data_rate = 0;  // bytes per second
    uint16_t adpcm = 0;      // nonzero: sound blocks are ADPCM-coded
    uint32_t index_offset = 0;
    uint32_t index_size = 0;
};

struct IndexEntry {
    uint32_t frame_number = 0;
    uint32_t record_offset = 0;
};

inline uint16_t read_u16_le(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t read_u32_le(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// `bytes` holds MOVIE_HEADER_BYTES bytes.
MovieHeader parse_movie_header(const uint8_t* bytes);
// `bytes` holds INDEX_ENTRY_BYTES bytes.
IndexEntry parse_index_entry(const uint8_t* bytes);

// last_frame - first_frame + 1 in 32 bits: only the difference of the two matters.
uint32_t header_frame_count(const MovieHeader& header);

// Entries of the seek index that the player uses: index_size / 8, at most INDEX_CAPACITY.
uint16_t header_index_count(const MovieHeader& header);

// The read-ahead block size before it is kept to 16 bits: data_rate * 100 (a 32-bit product)
// divided by frame_rate, one frame's average share of the data. 0 when frame_rate is 0.
uint32_t block_size_quotient(const MovieHeader& header);

// The read-ahead ring is 128 KB of whole blocks.
inline constexpr uint32_t RING_BYTES = 131072;

struct RingGeometry {
    uint16_t block_size = 0;
    uint16_t block_count = 0;  // RING_BYTES / block_size
};
// Meaningful only for a header that header_refusal accepts.
RingGeometry ring_geometry(const MovieHeader& header);

// Why the player refuses to open a movie with this header, or an empty string when it plays:
// a picture size it cannot place (zero, not whole 8x8 blocks, larger than the screen), no
// frames, or a read-ahead block size whose ring cannot be laid out in 16-bit numbers.
std::string header_refusal(const MovieHeader& header);

// The picture centred on the 320x200 screen.
inline PictureLayout header_layout(const MovieHeader& header) {
    return make_picture_layout(header.width, header.height);
}

}  // namespace qivo
