// Movies the demonstration set is not: three scenes made from a fixed seed, each with at least a
// third of its pixels changing every frame, encoded exactly as `qvo encode --lossless` encodes
// indexed PNG frames at its highest effort.
//  - "scroll": a detailed, noisy texture scrolling diagonally by a few pixels a frame, with snow
//    that falls anew on every frame;
//  - "pan": a camera panning and slowly zooming over a photograph-like picture (soft gradients,
//    shapes with shaded edges, grain), sampled to the nearest pixel, so that no two frames
//    share exact blocks at one offset;
//  - "objects": hundreds of small shapes, each moving its own way over a detailed still
//    background.
// The benchmarks decode these beside DOUBLE.QVO, so that the decoder is tuned for movies in
// general rather than for the demonstration set.
#pragma once

#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/encode_job.h"

namespace bench {

inline constexpr int SCENE_WIDTH = 320;
inline constexpr int SCENE_HEIGHT = 200;
inline constexpr int SCENE_FRAMES = 40;  // each scene's, at 15 frames a second
inline constexpr uint32_t SCENE_SEED = 20261212;

using Picture = std::vector<uint8_t>;  // 320x200 palette indices

// The palette: the panel's sixteen colours, then 240 entries running smoothly round the colour
// wheel and through light and dark, so that neighbouring indices look alike as in a picture
// quantised from a photograph. 8-bit components.
inline std::array<uint8_t, 768> scene_palette() {
    std::array<uint8_t, 768> rgb{};
    const uint8_t panel[16][3] = {
        {0, 0, 0},       {255, 255, 255}, {194, 194, 194}, {255, 255, 255},
        {48, 48, 48},    {20, 24, 32},    {60, 66, 80},    {100, 108, 124},
        {150, 158, 172}, {210, 214, 222}, {40, 90, 160},   {80, 140, 220},
        {200, 60, 40},   {240, 180, 40},  {60, 160, 80},   {120, 40, 140}};
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 3; ++k) {
            rgb[i * 3 + k] = panel[i][k];
        }
    }
    for (int i = 16; i < 256; ++i) {
        const double t = (i - 16) / 240.0;
        const double hue = t * 6.283185307;
        const double light = 0.35 + 0.3 * std::sin(t * 18.849555921);  // three turns of light
        for (int k = 0; k < 3; ++k) {
            const double channel = light + 0.3 * std::cos(hue - k * 2.094395102);
            rgb[i * 3 + k] = static_cast<uint8_t>(std::clamp(channel, 0.0, 1.0) * 255.0);
        }
    }
    return rgb;
}

// Smooth noise from a lattice of random values, `cells` across a square of `size` pixels,
// wrapping at its edges.
class ValueNoise {
public:
    ValueNoise(int cells, std::mt19937& random) : cells_(cells), values_(cells * cells) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (double& v : values_) {
            v = unit(random);
        }
    }
    // (u, v) in lattice cells.
    double at(double u, double v) const {
        const double fu = std::floor(u);
        const double fv = std::floor(v);
        const double su = smooth(u - fu);
        const double sv = smooth(v - fv);
        const int x0 = wrap(static_cast<int>(fu));
        const int y0 = wrap(static_cast<int>(fv));
        const int x1 = wrap(x0 + 1);
        const int y1 = wrap(y0 + 1);
        const double top = lerp(value(x0, y0), value(x1, y0), su);
        const double bottom = lerp(value(x0, y1), value(x1, y1), su);
        return lerp(top, bottom, sv);
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }
    int wrap(int i) const { return ((i % cells_) + cells_) % cells_; }
    double value(int x, int y) const { return values_[y * cells_ + x]; }

    int cells_;
    std::vector<double> values_;
};

inline uint8_t colour_index(double t) {
    return static_cast<uint8_t>(16 + std::clamp(static_cast<int>(t * 240.0), 0, 239));
}

// A texture of `size` x `size` that wraps: two octaves of noise, crossed by fine lines and
// sprinkled with single dark and light pixels, as bricks, leaves or gravel look.
inline Picture detailed_texture(int size, std::mt19937& random) {
    ValueNoise coarse(8, random);
    ValueNoise fine(64, random);
    std::uniform_int_distribution<int> speck(0, 99);
    Picture texture(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double t = 0.65 * coarse.at(x * 8.0 / size, y * 8.0 / size) +
                       0.35 * fine.at(x * 64.0 / size, y * 64.0 / size);
            if ((x + 2 * y) % 23 == 0 || y % 17 == 0) {
                t = 1.0 - t;  // the lines
            }
            const int s = speck(random);
            if (s < 4) {
                t = 0.02;
            } else if (s < 8) {
                t = 0.98;
            }
            texture[static_cast<size_t>(y) * size + x] = colour_index(t);
        }
    }
    return texture;
}

inline std::vector<Picture> scroll_scene(std::mt19937& random) {
    constexpr int SIZE = 512;
    constexpr int HORIZON = 88;     // sky above, ground below
    constexpr int WATER_TOP = 160;  // a band of water at the bottom, glittering
    const Picture ground = detailed_texture(SIZE, random);
    ValueNoise clouds(6, random);
    std::uniform_int_distribution<int> glitter(0, 99);
    std::vector<Picture> frames;
    for (int f = 0; f < SCENE_FRAMES; ++f) {
        Picture frame(SCENE_WIDTH * SCENE_HEIGHT);
        for (int y = 0; y < SCENE_HEIGHT; ++y) {
            for (int x = 0; x < SCENE_WIDTH; ++x) {
                uint8_t pixel;
                if (y < HORIZON) {
                    // Clouds drifting by a pixel every other frame, in broad bands of colour.
                    const double t = 0.55 + 0.25 * clouds.at((x + f / 2) / 80.0, y / 40.0);
                    pixel = colour_index(std::floor(t * 24) / 24);
                } else if (y < WATER_TOP) {
                    // The ground, three pixels a frame, and a little uneven.
                    const int ox = 3 * f + f / 4;
                    pixel = ground[static_cast<size_t>(y) * SIZE + (x + ox) % SIZE];
                } else {
                    const int ox = 2 * f;
                    pixel = ground[static_cast<size_t>(y + 200) * SIZE + (x + ox) % SIZE];
                    if (glitter(random) < 8) {
                        pixel = colour_index(0.95);
                    }
                }
                frame[static_cast<size_t>(y) * SCENE_WIDTH + x] = pixel;
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A photograph-like picture: soft light across it, round and square shapes with shaded edges,
// and a fine grain.
inline Picture photograph(int width, int height, std::mt19937& random) {
    ValueNoise light(4, random);
    ValueNoise grain(128, random);
    struct Shape {
        double x, y, r, tone;
        bool round;
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Shape> shapes;
    for (int i = 0; i < 60; ++i) {
        shapes.push_back({unit(random) * width, unit(random) * height, 10 + unit(random) * 60,
                          unit(random), unit(random) < 0.5});
    }
    Picture picture(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double t = light.at(x * 4.0 / width, y * 4.0 / width);
            for (const Shape& s : shapes) {
                const double dx = std::abs(x - s.x);
                const double dy = std::abs(y - s.y);
                const double d = s.round ? std::sqrt(dx * dx + dy * dy) : std::max(dx, dy);
                if (d < s.r) {
                    t = s.tone + 0.25 * (d / s.r);  // darker towards the middle
                }
            }
            t += 0.06 * (grain.at(x * 128.0 / width, y * 128.0 / width) - 0.5);
            picture[static_cast<size_t>(y) * width + x] = colour_index(t);
        }
    }
    return picture;
}

inline std::vector<Picture> pan_scene(std::mt19937& random) {
    constexpr int WIDTH = 960;
    constexpr int HEIGHT = 600;
    const Picture photo = photograph(WIDTH, HEIGHT, random);
    std::vector<Picture> frames;
    for (int f = 0; f < SCENE_FRAMES; ++f) {
        const double zoom = 1.0 + 0.02 * f / SCENE_FRAMES;  // pixels of the photo per screen pixel
        const double left = 40 + 2.5 * f;
        const double top = 60 + 1.25 * f;
        Picture frame(SCENE_WIDTH * SCENE_HEIGHT);
        for (int y = 0; y < SCENE_HEIGHT; ++y) {
            const int py = std::min(HEIGHT - 1, static_cast<int>(top + y * zoom));
            for (int x = 0; x < SCENE_WIDTH; ++x) {
                const int px = std::min(WIDTH - 1, static_cast<int>(left + x * zoom));
                frame[static_cast<size_t>(y) * SCENE_WIDTH + x] =
                    photo[static_cast<size_t>(py) * WIDTH + px];
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

inline std::vector<Picture> objects_scene(std::mt19937& random) {
    constexpr int SIZE = 512;
    const Picture texture = detailed_texture(SIZE, random);
    struct Object {
        double x, y, vx, vy;
        int size;
        uint8_t colour;
        bool round;
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Object> objects;
    for (int i = 0; i < 240; ++i) {
        objects.push_back({unit(random) * SCENE_WIDTH, unit(random) * SCENE_HEIGHT,
                           (unit(random) - 0.5) * 10, (unit(random) - 0.5) * 10,
                           8 + static_cast<int>(unit(random) * 13),
                           static_cast<uint8_t>(16 + unit(random) * 232), unit(random) < 0.5});
    }
    std::vector<Picture> frames;
    for (int f = 0; f < SCENE_FRAMES; ++f) {
        Picture frame(SCENE_WIDTH * SCENE_HEIGHT);
        for (int y = 0; y < SCENE_HEIGHT; ++y) {
            for (int x = 0; x < SCENE_WIDTH; ++x) {
                frame[static_cast<size_t>(y) * SCENE_WIDTH + x] =
                    texture[static_cast<size_t>(y) * SIZE + x];
            }
        }
        for (Object& o : objects) {
            const int x0 = static_cast<int>(o.x);
            const int y0 = static_cast<int>(o.y);
            for (int dy = 0; dy < o.size; ++dy) {
                for (int dx = 0; dx < o.size; ++dx) {
                    const int x = x0 + dx;
                    const int y = y0 + dy;
                    if (x < 0 || y < 0 || x >= SCENE_WIDTH || y >= SCENE_HEIGHT) {
                        continue;
                    }
                    const double cx = dx - (o.size - 1) / 2.0;
                    const double cy = dy - (o.size - 1) / 2.0;
                    const double r = o.size / 2.0;
                    const double d =
                        o.round ? std::sqrt(cx * cx + cy * cy) : std::abs(cx) + std::abs(cy);
                    if (d <= r) {
                        // An outline one pixel wide in the panel's black, and stripes inside.
                        const uint8_t stripe =
                            static_cast<uint8_t>(o.colour + ((dx + dy) / 3 % 2) * 7);
                        frame[static_cast<size_t>(y) * SCENE_WIDTH + x] =
                            d > r - 1 ? uint8_t{0} : stripe;
                    }
                }
            }
            o.x += o.vx;
            o.y += o.vy;
            if (o.x < -o.size)
                o.x += SCENE_WIDTH + o.size;
            if (o.x > SCENE_WIDTH)
                o.x -= SCENE_WIDTH + o.size;
            if (o.y < -o.size)
                o.y += SCENE_HEIGHT + o.size;
            if (o.y > SCENE_HEIGHT)
                o.y -= SCENE_HEIGHT + o.size;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

struct Scene {
    const char* name;
    std::vector<Picture> frames;
};

// A scene whose first and last pictures stay for a frame more, as a camera starts and stops:
// the frames beside each scene's key frame are then small enough for the player's read-ahead
// ring to hold the pair (a 64 KB key frame beside a 20 KB picture would not fit).
inline Scene held(const char* name, std::vector<Picture> frames) {
    frames.insert(frames.begin() + 1, frames.front());
    frames.push_back(frames.back());
    return Scene{name, std::move(frames)};
}

// The three scenes, the same on every run.
inline std::vector<Scene> varied_scenes() {
    std::mt19937 random(SCENE_SEED);
    std::vector<Scene> scenes;
    scenes.push_back(held("scroll", scroll_scene(random)));
    scenes.push_back(held("pan", pan_scene(random)));
    scenes.push_back(held("objects", objects_scene(random)));
    return scenes;
}

// The share of pixels that differ from the frame before, over all frames after a scene's
// first.
inline double changed_share(const std::vector<Picture>& frames) {
    uint64_t changed = 0;
    uint64_t total = 0;
    for (size_t f = 1; f < frames.size(); ++f) {
        for (size_t i = 0; i < frames[f].size(); ++i) {
            changed += frames[f][i] != frames[f - 1][i] ? 1 : 0;
        }
        total += frames[f].size();
    }
    return total == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(total);
}

inline void write_indexed_png(const std::filesystem::path& file, const Picture& pixels,
                              const std::array<uint8_t, 768>& palette) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + file.string());
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        throw std::runtime_error("cannot write " + file.string());
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, SCENE_WIDTH, SCENE_HEIGHT, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    png_set_PLTE(png, info, colours.data(), 256);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < SCENE_HEIGHT; ++y) {
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * SCENE_WIDTH);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

// The scenes one after another as one movie, written as
// `qvo encode --lossless --key-interval 0 --effort 9 frames/ -o movie` writes it from indexed PNG
// frames (coded exactly), into `movie`.
inline void encode_scenes(const std::vector<Scene>& scenes, const std::filesystem::path& work,
                          const std::filesystem::path& movie) {
    const std::array<uint8_t, 768> palette = scene_palette();
    qivo::codec::EncodeJob job;
    int n = 0;
    for (const Scene& scene : scenes) {
        for (const Picture& frame : scene.frames) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05d.png", n++);
            write_indexed_png(work / name, frame, palette);
            job.frames.push_back(work / name);
        }
    }
    job.output = movie;
    job.settings.data_rate = 0;     // --lossless: the indices exactly as drawn
    job.settings.key_interval = 0;  // key frames where the scene changes
    qivo::codec::set_effort(job.settings, 9);
    qivo::codec::run_encode_job(job);
}

}  // namespace bench
