// Movies for the whole-run tests, with what the screen and the speaker should show of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/movie_writer.h"
#include "platform/sim/sim_machine.h"

namespace qivo::test {

enum class Sound { NONE, PLAIN, ADPCM };

struct MovieSpec {
    uint16_t width = 32;
    uint16_t height = 16;
    uint32_t frames = 12;
    uint32_t key_every = 6;  // a key frame (with an index entry) every so many frames
    Sound sound = Sound::PLAIN;
    uint16_t frame_rate = 1500;
    uint8_t seed = 0;  // makes the pictures and samples of one movie differ from another's
};

struct ExpectedMovie {
    MovieSpec spec;
    std::vector<std::vector<uint8_t>> pictures;  // each frame's picture rectangle
    std::vector<std::vector<uint8_t>> sounds;    // each frame's samples as they are heard
    std::vector<uint8_t> palette;                // 6-bit DAC values
    MovieWriter writer{32, 16};
};

// Key frames of a pattern; between them block frames that fill every other block with a new
// colour and copy the rest in place, so that a broken reference chain shows at once.
ExpectedMovie make_movie(const MovieSpec& spec);

// The picture rectangle of a 320x200 screen.
std::vector<uint8_t> picture_rect(const std::vector<uint8_t>& screen, uint16_t width,
                                  uint16_t height);

// For each picture that the monitor showed, the number of the movie frame it was (rectangle and
// palette both), or -1 when it was none of them. Pictures shown twice in a row count once.
std::vector<int> frames_seen(const std::vector<ShownPicture>& shown, const ExpectedMovie& movie);

// Puts a configuration file on the machine's drive C, so that a run goes straight to playing.
void write_configuration(const SimMachine& sim, uint16_t speed_class = 3);

// Every frame's samples one after another.
std::vector<uint8_t> all_samples(const ExpectedMovie& movie, uint32_t first = 0,
                                 uint32_t count = UINT32_MAX);

}  // namespace qivo::test
