// The control strip drawn in code: 320 x 20 pixels with the eight buttons (rewind, step back,
// play/stop, play, step, skip, forward, snapshot) inside the frames that the control panel
// highlights, in the panel colours only, so that it looks the same over every movie. The player
// shows it when it finds no vcr.pcx; the tools write it as vcr.pcx.
#pragma once

#include <cstdint>
#include <vector>

namespace qivo {

// The strip's pixels: 320 x 20 palette indices (0 to 15), line after line.
std::vector<uint8_t> draw_panel_strip();

}  // namespace qivo
