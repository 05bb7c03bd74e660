// The play modes of the engine and the input that the play loop polls between its steps.
#pragma once

#include <cstdint>

namespace qivo {

// Numbered as the modes are documented; a test's log names a mode by its number.
enum class PlayMode : uint16_t {
    STOP = 0,     // nothing advances; single steps only
    PLAY = 1,     // paced by the sound
    FORWARD = 2,  // one index entry forward per pass
    REWIND = 3,   // one index entry back per pass
    QUIT = 4,     // the loop ends
};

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
