// What the device plays for one frame's sound block. The audio stream fills its buffers with
// this, and the exporter writes the same samples, so what is exported is what is heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/frame_slot.h"
#include "sound/sound_format.h"

namespace qivo {

// A frame's sound block as the movie stores it. `stored` is the block's bytes in the record: a
// plain block of `stored` samples, or an ADPCM block whose own header gives its sample count.
struct FrameSoundBlock {
    const uint8_t* data = nullptr;
    size_t stored = 0;
    bool adpcm = false;
};

// The block a queued slot holds: an ADPCM block is bounded by the bytes its record holds, a plain
// one by its sound_length.
FrameSoundBlock frame_sound_block(const FrameSlot& slot, bool adpcm);

// Writes the samples the block plays into `out` and returns their count: a plain block's first
// 4000 bytes at most, an ADPCM block's decoded samples.
size_t frame_sound_samples(const FrameSoundBlock& block,
                           std::span<uint8_t, SOUND_BUFFER_BYTES> out);

// The samples of one frame at `frame_rate` (hundredths of a frame a second), at most one
// buffer: a movie without sound plays this much silence a frame so that its pictures keep time.
size_t silent_block_length(uint16_t frame_rate);

}  // namespace qivo
