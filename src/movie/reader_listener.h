// What the movie reader tells the sound stream: the sound format of a movie just opened, and
// a slot leaving memory (a sound buffer that holds its block has no owner any more).
#pragma once

#include <cstdint>

namespace qivo {

struct FrameSlot;

class ReaderListener {
public:
    virtual ~ReaderListener() = default;
    virtual void set_audio_format(uint16_t sound_mode) = 0;
    virtual void slot_freed(const FrameSlot* slot) = 0;
};

}  // namespace qivo
