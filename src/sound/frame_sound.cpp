/*
 * Turns a queued frame's stored sound into played bytes: one call marks the block, another copies
 * or decodes it into a buffer, and a third sizes a soundless frame's silence.
 */
#include "sound/frame_sound.h"

#include <algorithm>
#include <cstring>

#include "sound/adpcm.h"

namespace qivo {

FrameSoundBlock frame_sound_block(const FrameSlot& slot, bool adpcm) {
    return FrameSoundBlock{slot.sound_data, adpcm ? slot.sound_bytes : slot.sound_length, adpcm};
}

size_t frame_sound_samples(const FrameSoundBlock& block,
                           std::span<uint8_t, SOUND_BUFFER_BYTES> out) {
    if (block.data == nullptr || block.stored == 0) {
        return 0;
    }
    if (block.adpcm) {
        return decode_adpcm_block({block.data, block.stored}, out);
    }
    const size_t length = std::min(block.stored, SOUND_BUFFER_BYTES);
    std::memcpy(out.data(), block.data, length);
    return length;
}

size_t silent_block_length(uint16_t frame_rate) {
    // A zero rate would divide by zero below, so a whole buffer is played.
    if (frame_rate == 0) {
        return SOUND_BUFFER_BYTES;
    }
    // At 1500, fifteen frames a second, this is 2205000 / 1500 = 1470 samples.
    const size_t length = (static_cast<size_t>(SOUND_RATE) * 100) / frame_rate;
    return std::min(length, SOUND_BUFFER_BYTES);
}

}  // namespace qivo
