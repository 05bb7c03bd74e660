/*
 * Draws each frame of the demonstration scene as palette indices and builds its day and night
 * palettes. The constructor stacks the bands from the top (landscape, equaliser bars, mosaic
 * strip, then the glow) and puts the plasma window at the top right. draw fills the parts in that
 * order, with the ball after the landscape and before the plasma. Every pixel follows from the
 * frame number, the seed and the music levels, through one shared sine table and an integer hash.
 * Each part draws only in its own palette range.
 */
#include "codec/demo_scene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qivo::codec {

namespace {

// Palette places of the scene's parts.
constexpr int SKY = 16;       // 32 shades, top to horizon
constexpr int MOUNTAIN = 48;  // 16 shades
constexpr int GROUND = 64;    // 8 shades
constexpr int STAR = 72;      // 4 brightnesses
constexpr int PLASMA = 80;    // 64 colours, a cycle
constexpr int GLOW = 144;     // 32 shades, dark to bright
constexpr int BAR = 176;      // 16 colours, bottom to top
constexpr int BAR_BACK = 192;
// 194 + 46 = 240, so the mosaic ends where the ball's shades begin, and 240 + 16 reaches index
// 255.
constexpr int MOSAIC = 194;  // 46 colours
constexpr int MOSAIC_COLOURS = 46;
constexpr int BALL = 240;  // 16 shades, lit to dark
// Also sent as the first motion hint of every frame, so it must equal the landscape's shift in
// draw.
constexpr int SCROLL = 2;  // pixels a frame

// One full turn in 256 steps, with values -127 to 127; the call masks its index, so any int wraps
// into the turn.
struct SineTable {
    std::array<int, 256> values{};
    SineTable() {
        for (int i = 0; i < 256; ++i) {
            values[i] = static_cast<int>(std::lround(127 * std::sin(i * 6.283185307179586 / 256)));
        }
    }
    int operator()(int i) const { return values[i & 255]; }
};

const SineTable& sine() {
    static const SineTable table;
    return table;
}

uint32_t hash(uint32_t a, uint32_t b, uint32_t seed) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

int round_down8(int v) {
    return v / 8 * 8;
}

int triangle(int t, int span) {
    if (span <= 0) {
        return 0;
    }
    const int p = t % (2 * span);
    return p <= span ? p : 2 * span - p;
}

void set(Palette& palette, int index, double r, double g, double b) {
    auto dac = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 63L)); };
    palette[index * 3] = dac(r);
    palette[index * 3 + 1] = dac(g);
    palette[index * 3 + 2] = dac(b);
}

}  // namespace

DemoScene::DemoScene(const DemoSceneStyle& style) : style_(style) {
    const int h = style.height;
    land_height_ = round_down8(h * 3 / 5);
    bars_top_ = land_height_;
    bars_height_ = std::max(8, round_down8(h / 5));
    mosaic_top_ = bars_top_ + bars_height_;
    mosaic_height_ = std::max(8, round_down8(h / 12));
    glow_top_ = mosaic_top_ + mosaic_height_;
    plasma_left_ = style.width - style.plasma_width - 8;
    plasma_top_ = 8;
    ball_radius_ = std::max(4, style.width / 32);
}

// With k >= 3 the plasma clock gains k - 2 steps per k frames. For k 30, frames 28 and 29 both
// give 27, and frames 30 and 31 both give 28, so the plasma holds still across the pair before
// each key frame and the pair that starts with it.
uint32_t DemoScene::plasma_time(uint32_t t) const {
    const uint32_t k = style_.key_interval;
    if (k < 3) {
        return t;
    }
    const uint32_t rem = t % k;
    uint32_t moving = (t / k) * (k - 2) + (rem >= 1 ? rem - 1 : 0);
    if (rem >= k - 1) {
        --moving;
    }
    return moving;
}

// x runs from r to right, so the ball ends at plasma_left_ - 2; y runs from r to land_height_ - r
// - 1, which keeps it in the landscape. For 320 x 200 that is x 10 to 140 and y 10 to 109.
void DemoScene::ball_at(uint32_t t, int& x, int& y) const {
    const int r = ball_radius_;
    const int right = std::max(r + 1, plasma_left_ - r - 2);
    x = r + triangle(static_cast<int>(t) * 3, right - r);
    y = r + triangle(static_cast<int>(t) * 2 + 7, land_height_ - 2 * r - 1);
}

void DemoScene::draw(uint32_t t, const std::array<float, DEMO_BANDS>& levels,
                     std::vector<uint8_t>& pixels, std::vector<int32_t>& hints) const {
    const int w = style_.width;
    const int h = style_.height;
    const SineTable& s = sine();
    pixels.resize(static_cast<size_t>(w) * h);

    // The landscape: sky, stars and mountains, all in world columns that scroll left.
    for (int x = 0; x < w; ++x) {
        // Apart from the twinkle, the landscape depends only on wx and y, so column x of frame t
        // equals column x + 2 of frame t - 1.
        const int wx = x + SCROLL * static_cast<int>(t);
        // The horizon sits 45% down, moved by two sines of up to land/8 and land/16. For 120 lines
        // that is 54 ± 22.
        const int top =
            land_height_ * 45 / 100 +
            (s(wx / 2) * land_height_ / 8 + s(wx * 3 / 4 + 40) * land_height_ / 16) / 127;
        for (int y = 0; y < land_height_; ++y) {
            uint8_t colour;
            if (y < top) {
                colour = static_cast<uint8_t>(SKY + y * 32 / land_height_);
                const uint32_t star =
                    hash(static_cast<uint32_t>(wx), static_cast<uint32_t>(y), style_.seed);
                // About one sky spot in 53 holds a star, kept two lines above the mountains. Each
                // star steps brightness every 4 frames from its own offset, so the stars do not
                // twinkle together.
                if (star % 53 == 0 && y + 2 < top) {
                    const uint32_t phase = (t + (star >> 8) % 16) / 4;
                    colour = static_cast<uint8_t>(STAR + ((star >> 12) + phase) % 4);
                }
            } else if (y >= land_height_ - 6) {
                colour = static_cast<uint8_t>(GROUND + (wx / 3 + y) % 8);
            } else {
                colour = static_cast<uint8_t>(MOUNTAIN + ((wx / 4 + y / 3 + s(wx * 5) / 40) & 15));
            }
            pixels[y * w + x] = colour;
        }
    }

    // The ball bounces over the landscape, left of the plasma.
    int bx, by;
    ball_at(t, bx, by);
    const int r = ball_radius_;
    for (int y = std::max(0, by - r); y <= std::min(land_height_ - 1, by + r); ++y) {
        for (int x = std::max(0, bx - r); x <= std::min(w - 1, bx + r); ++x) {
            const int dx = x - bx, dy = y - by;
            if (dx * dx + dy * dy <= r * r) {
                // Distance from a point r/3 up and left of the centre picks the shade, reaching 15
                // at 1.4 r, so the ball is lit from the upper left.
                const int lx = dx + r / 3, ly = dy + r / 3;
                const int light = static_cast<int>(
                    std::sqrt(static_cast<double>(lx * lx + ly * ly)) * 15 / (1.4 * r));
                pixels[y * w + x] = static_cast<uint8_t>(BALL + std::min(15, light));
            }
        }
    }

    // The plasma window: every pixel changes, except on the frames next to key frames.
    const int pt = static_cast<int>(plasma_time(t));
    for (int y = 0; y < style_.plasma_height; ++y) {
        for (int x = 0; x < style_.plasma_width; ++x) {
            // The four sines give -508 to 508, so (v + 512) / 6 is 0 to 170. Adding pt * 2 and
            // masking to 63 walks the cyclic palette.
            const int v = s(x * 2 + pt * 3) + s(y * 3 - pt * 2) + s((x + y) * 2 + pt * 5) +
                          s((x * x + y * y) / 64 - pt * 4);
            pixels[(plasma_top_ + y) * w + plasma_left_ + x] =
                static_cast<uint8_t>(PLASMA + (((v + 512) / 6 + pt * 2) & 63));
        }
    }

    // Equaliser bars in whole 4-pixel steps, one colour per block row.
    const int pitch = std::max(8, (w / DEMO_BANDS) / 4 * 4);
    const int bars_left = (w - pitch * DEMO_BANDS) / 2 / 4 * 4;
    const int bar_width = pitch - 4;
    for (int y = bars_top_; y < bars_top_ + bars_height_; ++y) {
        const int from_bottom = bars_top_ + bars_height_ - 1 - y;
        const int colour =
            BAR + std::min(15, (from_bottom / 8) * 16 / std::max(1, bars_height_ / 8));
        for (int x = 0; x < w; ++x) {
            uint8_t value = BAR_BACK;
            const int k = (x - bars_left) / pitch;
            if (x >= bars_left && k < DEMO_BANDS && (x - bars_left) % pitch < bar_width) {
                // The level is capped at 1, scaled to quarters of the band and multiplied back, so
                // heights step by 4 lines. A level of 0.5 over 40 lines gives 20.
                const int height = static_cast<int>(std::min(1.0f, levels[k]) *
                                                    static_cast<float>(bars_height_) / 4) *
                                   4;
                if (from_bottom < height) {
                    value = static_cast<uint8_t>(colour);
                }
            }
            pixels[y * w + x] = value;
        }
    }

    // The mosaic: 2x2 cells that change every other frame.
    for (int y = mosaic_top_; y < mosaic_top_ + mosaic_height_; ++y) {
        for (int x = 0; x < w; ++x) {
            // x / 2 and y / 2 make 2 x 2 cells, t / 2 changes them every other frame, and seed + 5
            // keeps them apart from the stars' hash.
            const uint32_t cell = hash(static_cast<uint32_t>(x / 2 + (t / 2) * 977),
                                       static_cast<uint32_t>(y / 2), style_.seed + 5);
            pixels[y * w + x] = static_cast<uint8_t>(MOSAIC + cell % MOSAIC_COLOURS);
        }
    }

    // The glow: a fixed pattern whose shades all rise or fall by one each frame.
    const int phase = triangle(static_cast<int>(t), 16);
    for (int y = glow_top_; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int base = x * 8 / w + (s(x * 4 + y * 8) + 127) * 7 / 254;
            pixels[y * w + x] = static_cast<uint8_t>(GLOW + base + phase);
        }
    }

    // Both hints give, as dy * 320 + dx, where the content now shown was in frame t - 1. The
    // landscape lay 2 to the right. A ball now at (15, 32) that was at (12, 30) gives -2 * 320 - 3
    // = -643. Frame 0 gets only the scroll hint.
    hints.clear();
    hints.push_back(SCROLL);
    if (t > 0) {
        int px, py;
        ball_at(t - 1, px, py);
        hints.push_back((py - by) * 320 + (px - bx));
    }
}

Palette DemoScene::palette(bool night) const {
    Palette palette{};
    put_panel_colours(palette);
    for (int i = 0; i < 32; ++i) {
        const double f = i / 31.0;
        if (night) {
            set(palette, SKY + i, 2 + 10 * f, 2 + 4 * f, 10 + 16 * f);
        } else {
            set(palette, SKY + i, 12 + 30 * f, 24 + 28 * f, 50 + 12 * f);
        }
    }
    for (int i = 0; i < 16; ++i) {
        const double f = i / 15.0;
        if (night) {
            set(palette, MOUNTAIN + i, 6 + 8 * f, 8 + 8 * f, 16 + 10 * f);
        } else {
            set(palette, MOUNTAIN + i, 10 + 20 * f, 22 + 20 * f, 8 + 8 * f);
        }
    }
    for (int i = 0; i < 8; ++i) {
        set(palette, GROUND + i, night ? 8 + i : 24 + 2 * i, night ? 6 + i : 16 + i,
            night ? 10 : 6);
    }
    for (int i = 0; i < 4; ++i) {
        const double v = night ? 40 + 7.6 * i : 44 + 5 * i;
        set(palette, STAR + i, v, v, night ? v : v * 0.8);
    }
    for (int i = 0; i < 64; ++i) {
        const double a = i * 6.283185307179586 / 64;
        if (night) {
            set(palette, PLASMA + i, 16 + 14 * std::sin(a + 4), 24 + 20 * std::sin(a + 2),
                40 + 22 * std::sin(a));
        } else {
            set(palette, PLASMA + i, 40 + 22 * std::sin(a), 28 + 20 * std::sin(a + 2),
                20 + 18 * std::sin(a + 4));
        }
    }
    for (int i = 0; i < 32; ++i) {
        const double f = i / 31.0;
        if (night) {
            set(palette, GLOW + i, 4 + 10 * f, 10 + 40 * f, 14 + 44 * f);
        } else {
            set(palette, GLOW + i, 10 + 53 * f, 4 + 44 * f, 2 + 14 * f);
        }
    }
    // Red climbs to 63 by the middle, then green falls from 60 to 10, giving green at the bottom
    // through yellow to red at the top.
    for (int i = 0; i < 16; ++i) {
        const double f = i / 15.0;
        set(palette, BAR + i, 10 + 53 * std::min(1.0, 2 * f), 60 - 50 * std::max(0.0, 2 * f - 1),
            8);
    }
    set(palette, BAR_BACK, night ? 3 : 6, night ? 3 : 6, night ? 8 : 10);
    for (int i = 0; i < MOSAIC_COLOURS; ++i) {
        const double a = i * 6.283185307179586 / MOSAIC_COLOURS;
        const double v = night ? 0.6 : 1.0;
        set(palette, MOSAIC + i, v * (32 + 30 * std::sin(a)), v * (32 + 30 * std::sin(a + 2.1)),
            v * (32 + 30 * std::sin(a + 4.2)));
    }
    for (int i = 0; i < 16; ++i) {
        const double f = 1 - i / 15.0;
        set(palette, BALL + i, 20 + 43 * f, night ? 10 + 30 * f : 6 + 20 * f,
            night ? 30 + 33 * f : 6 + 10 * f);
    }
    return palette;
}

}  // namespace qivo::codec
