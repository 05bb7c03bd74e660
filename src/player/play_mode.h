// The play modes of the engine and the input that the play loop polls between its steps.
#pragma once

#include <cstdint>

namespace qivo {

using PlayMode = uint16_t;
inline constexpr PlayMode STOP = 0;     // nothing advances; single steps only
inline constexpr PlayMode PLAY = 1;     // paced by the sound
inline constexpr PlayMode FORWARD = 2;  // one index entry forward per pass
inline constexpr PlayMode REWIND = 3;   // one index entry back per pass
inline constexpr PlayMode QUIT = 4;     // the loop ends

// What the play loop asks of the keyboard and the mouse; the control panel answers. Breaks the
// cycle between the engine and the panel, which calls back into the engine.
class InputPoller {
public:
    virtual ~InputPoller() = default;
    // The play loop starts: the panel is hidden, button 3 selected.
    virtual void begin_play_loop() = 0;
    virtual void track_pointer() = 0;
    // Each yields a button number to press, or 0.
    virtual uint16_t poll_keyboard() = 0;
    virtual uint16_t poll_mouse() = 0;
    virtual void run_command(uint16_t command) = 0;
};

}  // namespace qivo
