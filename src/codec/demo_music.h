// The demonstration's music, made in code: a looping four-chord song with bass, arpeggio, a
// melody and drums, and for every frame how loud each of 16 pitch bands is (the equaliser bars
// of the demonstration scene follow the music with it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qivo::codec {

inline constexpr int DEMO_BANDS = 16;

struct DemoMusic {
    std::vector<float> samples;                         // 22050 a second, -1 to 1
    std::vector<std::array<float, DEMO_BANDS>> levels;  // per frame, 0 to 1
};

// `seconds` of music, its levels sampled at `frame_rate` hundredths of a frame per second; the
// seed picks the melody. The same arguments give the same samples.
DemoMusic make_demo_music(double seconds, uint16_t frame_rate, uint32_t seed);

}  // namespace qivo::codec
