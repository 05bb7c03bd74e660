/*
 * Works out where the sound block, palette and picture begin in a frame record from its fixed
 * fields alone, without checking them against the record's length. For a key frame with 100 sound
 * bytes, the sound starts at 7, the palette at 107 and the picture at 875.
 */
#include "movie/frame_record.h"

namespace qivo {

FrameRecord frame_record_layout(uint32_t length, uint8_t flags, uint16_t sound_bytes,
                                bool with_sound) {
    FrameRecord record;
    record.length = length;
    record.flags = flags;
    // In a movie without sound, the value passed is dropped.
    record.sound_bytes = with_sound ? sound_bytes : 0;
    record.sound_at = record_fixed_bytes(with_sound);
    record.palette_at = record.sound_at + record.sound_bytes;
    record.picture_at = record_fields_bytes(with_sound, record.sound_bytes, flags);
    return record;
}

std::optional<FrameRecord> parse_frame_record(std::span<const uint8_t> bytes, bool with_sound) {
    if (bytes.size() < record_fixed_bytes(with_sound)) {
        return std::nullopt;
    }
    // The sound length is the u16 that follows the u32 length and the u8 flags.
    const uint16_t sound_bytes = with_sound ? read_u16_le(&bytes[RECORD_FIXED_BYTES]) : 0;
    return frame_record_layout(read_u32_le(bytes.data()), bytes[RECORD_LENGTH_BYTES], sound_bytes,
                               with_sound);
}

}  // namespace qivo
