// One frame held in memory: a slot of the fixed table, pointing at its record's bytes in the
// read-ahead ring. A slot is free while its picture is null; its data is valid only while the
// slot is queued.
#pragma once

#include <cstdint>

#include "movie/frame_record.h"

namespace qivo {

inline constexpr int FRAME_SLOT_COUNT = 50;

struct FrameSlot {
    FrameSlot* next = nullptr;
    uint32_t frame_number = 0;
    uint16_t sound_length = 0;  // bytes to play; for ADPCM the block's sample count
    const uint8_t* sound_data = nullptr;
    uint32_t record_offset = 0;
    const uint8_t* palette = nullptr;  // 768 bytes when flags has FRAME_KEY
    const uint8_t* picture = nullptr;
    uint32_t picture_length = 0;  // bytes of picture data in the record
    uint16_t sound_bytes = 0;     // bytes of the sound block as stored in the record
    const uint8_t* ring_after = nullptr;
    uint8_t flags = 0;
};

}  // namespace qivo
