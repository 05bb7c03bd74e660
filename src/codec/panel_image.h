// The control strip's picture, vcr.pcx, drawn in code: a 320 x 20 strip with the eight buttons
// (rewind, step back, play/stop, play, step, skip, forward, snapshot) inside the frames that the
// player highlights, in the panel colours only, so that it looks the same over every movie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qivo::codec {

inline constexpr int PANEL_BUTTON_COUNT = 8;

// Where the player draws button n's highlight frame (n from 1 to 8), in lines of the strip (the
// strip's line 0 is screen line 180).
constexpr int panel_frame_left(int n) {
    return 30 * n + 14;
}
constexpr int panel_frame_right(int n) {
    return 30 * n + 35;
}
inline constexpr int PANEL_FRAME_TOP = 4;
inline constexpr int PANEL_FRAME_BOTTOM = 15;

// The strip's pixels: 320 x 20 palette indices (0 to 15), line after line.
std::vector<uint8_t> draw_panel_strip();

// The strip as a PCX file (version 5, 8 bits, one plane, run-length coded) whose 256-colour
// palette holds the panel colours, so that image viewers show it as the player does.
std::vector<uint8_t> make_panel_pcx();

// Writes make_panel_pcx() to `path`. False, with `error` saying why, when it cannot.
bool write_panel_pcx(const std::filesystem::path& path, std::string& error);

}  // namespace qivo::codec
