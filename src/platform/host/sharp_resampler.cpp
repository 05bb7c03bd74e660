#include "platform/host/sharp_resampler.h"

#include <cstring>

#include "platform/vga.h"

namespace qivo {

namespace {

constexpr uint32_t WHOLE = 256;  // a weight that takes all of one pixel

// p and q (0x00RRGGBB) weighed out of 256 and rounded: red and blue side by side in one
// multiplication, then green, none of them carrying into the next.
inline uint32_t blend(uint32_t p, uint32_t q, uint32_t wp, uint32_t wq) {
    const uint32_t red_blue = ((p & 0xFF00FFu) * wp + (q & 0xFF00FFu) * wq + 0x800080u) >> 8;
    const uint32_t green = ((p & 0xFF00u) * wp + (q & 0xFF00u) * wq + 0x8000u) >> 8;
    return (red_blue & 0xFF00FFu) | (green & 0xFF00u);
}

bool is_copy(const SharpResampler::Tap& tap) {
    return tap.first_weight == WHOLE && tap.second_weight == 0;
}

void enlarge_across(const uint32_t* line, const SharpResampler::Tap* taps, size_t width,
                    uint32_t* out) {
    for (size_t x = 0; x < width; ++x) {
        const SharpResampler::Tap& tap = taps[x];
        out[x] = is_copy(tap) ? line[tap.first]
                              : blend(line[tap.first], line[tap.second], tap.first_weight,
                                      tap.second_weight);
    }
}

// Byte by byte, each in 16 bits (255 * 256 + 128 fits), which every vector unit multiplies; and
// in runs of a fixed length, so that the compiler does many at a time.
void blend_bytes(const uint8_t* __restrict first, const uint8_t* __restrict second,
                 uint16_t first_weight, uint16_t second_weight, size_t count,
                 uint8_t* __restrict out) {
    const auto blend_byte = [first_weight, second_weight](uint8_t p, uint8_t q) {
        return static_cast<uint8_t>(
            static_cast<uint16_t>(p * first_weight + q * second_weight + 128) >> 8);
    };
    constexpr size_t RUN = 32;
    size_t i = 0;
    for (; i + RUN <= count; i += RUN) {
        for (size_t j = 0; j < RUN; ++j) {
            out[i + j] = blend_byte(first[i + j], second[i + j]);
        }
    }
    for (; i < count; ++i) {
        out[i] = blend_byte(first[i], second[i]);
    }
}

void blend_lines(const uint32_t* first, const uint32_t* second, uint32_t first_weight,
                 uint32_t second_weight, size_t width, uint32_t* out) {
    blend_bytes(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(second),
                static_cast<uint16_t>(first_weight), static_cast<uint16_t>(second_weight),
                width * sizeof(uint32_t), reinterpret_cast<uint8_t*>(out));
}

}  // namespace

std::vector<SharpResampler::Tap> SharpResampler::axis_taps(int picture, int factor, int out,
                                                           int dark) {
    const int64_t stage = int64_t{picture} * factor;
    // The part of a stage pixel's light left to it, out of 255.
    const auto light = [&](int64_t s) -> uint32_t {
        return dark > 0 && s % factor >= factor - dark ? 255u - SCAN_LINE_SHADE : 255u;
    };
    std::vector<Tap> taps(static_cast<size_t>(std::max(out, 0)));
    for (int i = 0; i < out; ++i) {
        // Where screen pixel i's centre falls among the stage pixels' centres, in 256ths, held
        // within the stage at its edges.
        const int64_t at =
            std::clamp(((2 * int64_t{i} + 1) * stage * 256) / (2 * int64_t{out}) - 128, int64_t{0},
                       (stage - 1) * 256);
        const int64_t s0 = at / 256;
        const int64_t s1 = std::min(s0 + 1, stage - 1);
        const auto part = static_cast<uint32_t>(at % 256);
        Tap& tap = taps[static_cast<size_t>(i)];
        tap.first = static_cast<uint16_t>(s0 / factor);
        tap.second = static_cast<uint16_t>(s1 / factor);
        uint32_t first_weight = (WHOLE - part) * light(s0);
        uint32_t second_weight = part * light(s1);
        if (tap.second == tap.first) {
            first_weight += second_weight;
            second_weight = 0;
        }
        tap.first_weight = static_cast<uint16_t>((first_weight + 127) / 255);
        tap.second_weight = static_cast<uint16_t>((second_weight + 127) / 255);
    }
    return taps;
}

void SharpResampler::prepare(int width, int height, WholeFactors stage, int dark_rows) {
    if (width == width_ && height == height_ && stage == stage_ && dark_rows == dark_rows_) {
        return;
    }
    width_ = width;
    height_ = height;
    stage_ = stage;
    dark_rows_ = dark_rows;
    across_ = axis_taps(SCREEN_WIDTH, stage.x, width);
    down_ = axis_taps(SCREEN_HEIGHT, stage.y, height, dark_rows);
    lines_.assign(static_cast<size_t>(width) * 2, 0);
}

void SharpResampler::scale(const uint32_t* picture, uint32_t* out, size_t pitch) {
    const auto width = static_cast<size_t>(width_);
    // A screen line is made of picture lines k and k + 1 at most, and the next one of the same or
    // later lines: two lines enlarged across, by odd and even, are all there is to keep, and
    // each picture line is enlarged once.
    int held[2] = {-1, -1};
    const auto enlarged = [&](int line) -> const uint32_t* {
        uint32_t* slot = lines_.data() + static_cast<size_t>(line & 1) * width;
        if (held[line & 1] != line) {
            enlarge_across(picture + static_cast<size_t>(line) * SCREEN_WIDTH, across_.data(),
                           width, slot);
            held[line & 1] = line;
        }
        return slot;
    };
    auto* row = reinterpret_cast<uint8_t*>(out);
    for (const Tap& tap : down_) {
        auto* target = reinterpret_cast<uint32_t*>(row);
        const uint32_t* first = enlarged(tap.first);
        if (is_copy(tap)) {
            std::memcpy(target, first, width * sizeof(uint32_t));
        } else {
            blend_lines(first, enlarged(tap.second), tap.first_weight, tap.second_weight, width,
                        target);
        }
        row += pitch;
    }
}

}  // namespace qivo
