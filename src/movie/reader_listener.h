// What the movie reader tells the sound stream: the sound format of a movie just opened, and
// a slot leaving memory (a sound buffer that holds its block has no owner any more).
#pragma once

#include <cstdint>

namespace qivo {

struct FrameSlot;

// The header fields that decide how a movie's sound plays.
struct MovieSound {
    uint16_t sound_mode = 0;  // 0: no sound blocks; 2: the second sample format
    uint16_t adpcm = 0;       // nonzero: blocks are ADPCM-coded
    uint16_t frame_rate = 0;  // frames per second times 100
};

class ReaderListener {
public:
    virtual ~ReaderListener() = default;
    virtual void set_audio_format(const MovieSound& sound) = 0;
    virtual void slot_freed(const FrameSlot* slot) = 0;
};

}  // namespace qivo
