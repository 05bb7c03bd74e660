// Short truecolour clips for the encoder's tests, drawn in code and written as PNG frames: each
// stands for a kind of picture that asks its own of the encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qivo::test {

enum class Clip {
    ZOOM,   // a detailed pattern zooming in: every pixel moves every frame
    NOISE,  // new random pixels every frame: nothing can be copied
    CUTS,   // a new scene every ten frames, each panning over its own picture
    STILL,  // one picture that never changes
};

// Frame t of a clip: width * height pixels of red, green and blue.
std::vector<uint8_t> clip_frame(Clip clip, uint16_t width, uint16_t height, uint32_t t);

// Writes frames 0 to frames - 1 as frame_00000.png and on into `directory`, which is made if
// need be; returns their paths in order.
std::vector<std::filesystem::path> write_clip(const std::filesystem::path& directory, Clip clip,
                                              uint16_t width, uint16_t height, uint32_t frames);

// A WAV file of `seconds` of music-like sound (tones that change every tenth of a second) at the
// player's rate.
void write_sound(const std::filesystem::path& path, double seconds);

}  // namespace qivo::test
