// The layout of one frame record. A record is its u32 length (the whole record, this field
// included) and its u8 flags; in a movie with sound, the u16 length of its sound block and the
// block; the 768-byte palette of a key frame; then the picture, which is whatever the length
// leaves. The reader, the movie statistics and the movie writer all take the layout from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "movie/movie_header.h"

namespace qivo {

inline constexpr uint8_t FRAME_KEY = 0x02;         // palette and raw picture
inline constexpr uint8_t FRAME_HALF_WIDTH = 0x04;  // raw picture of half width

inline constexpr uint32_t RECORD_LENGTH_BYTES = 4;
// The fields at the start of every record: the length and the flags, then the sound block's
// length when the movie carries sound.
inline constexpr uint32_t RECORD_FIXED_BYTES = 5;
inline constexpr uint32_t RECORD_SOUND_FIXED_BYTES = 7;
inline constexpr uint32_t MAX_SOUND_BLOCK_BYTES = 65535;  // the sound length is a u16
inline constexpr uint32_t MAX_PICTURE_BYTES = 65535;  // the picture byte count is a 16-bit number

constexpr uint32_t record_fixed_bytes(bool with_sound) {
    return with_sound ? RECORD_SOUND_FIXED_BYTES : RECORD_FIXED_BYTES;
}

// A record's bytes before its picture: the fixed fields, the sound block and a key frame's
// palette.
constexpr uint64_t record_fields_bytes(bool with_sound, uint32_t sound_bytes, uint8_t flags) {
    return uint64_t{record_fixed_bytes(with_sound)} + sound_bytes +
           ((flags & FRAME_KEY) != 0 ? PALETTE_BYTES : 0);
}

// The longest record the player can hold: the largest sound block, a palette and the largest
// picture. A length word outside record_fixed_bytes to this can never describe a record.
constexpr uint32_t longest_frame_record(bool with_sound) {
    return record_fixed_bytes(with_sound) + (with_sound ? MAX_SOUND_BLOCK_BYTES : 0) +
           PALETTE_BYTES + MAX_PICTURE_BYTES;
}

struct FrameRecord {
    uint32_t length = 0;
    uint8_t flags = 0;
    uint16_t sound_bytes = 0;  // the sound block as stored; 0 in a movie without sound
    // Where each part begins, counted from the record's first byte. The palette is there only
    // with FRAME_KEY; in a record too short for its fields picture_at lies past its end.
    uint32_t sound_at = 0;
    uint32_t palette_at = 0;
    uint64_t picture_at = 0;

    bool key() const { return (flags & FRAME_KEY) != 0; }
    bool half_width() const { return (flags & FRAME_HALF_WIDTH) != 0; }
    uint32_t palette_bytes() const { return key() ? PALETTE_BYTES : 0; }
    // The length leaves room for the fixed fields, the sound block and the palette.
    bool holds_its_fields() const { return picture_at <= length; }
    // Meaningful only when holds_its_fields.
    uint32_t picture_bytes() const { return static_cast<uint32_t>(length - picture_at); }
    // A record the player can hold: its fields fit and its picture is at most 65535 bytes.
    bool playable() const { return holds_its_fields() && picture_bytes() <= MAX_PICTURE_BYTES; }
};

// The record whose fixed fields say these values. Checks nothing; see holds_its_fields.
FrameRecord frame_record_layout(uint32_t length, uint8_t flags, uint16_t sound_bytes,
                                bool with_sound);

// The record whose fixed fields begin `bytes`, or nothing when `bytes` is shorter than they
// are. Only the fixed fields are read.
std::optional<FrameRecord> parse_frame_record(std::span<const uint8_t> bytes, bool with_sound);

}  // namespace qivo
