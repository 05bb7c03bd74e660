/*
 * Draws synthetic truecolour frames from a closed-form pattern, each Clip kind moving or replacing
 * it differently with frame number t, and writes them as PNG files through libpng's simplified
 * API. write_sound makes an unsigned 8-bit tone sequence and saves it through wav_bytes. A frame
 * depends only on its clip, size and t, so the same call always gives the same pixels.
 */
#include "support/test_clips.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "codec/wav_writer.h"

namespace qivo::test {

namespace {

uint8_t channel(double v) {
    // Keeps the fractional part of |v|, so values wrap instead of clipping: 1.2 and -0.2 both give
    // round(0.2 * 255) = 51.
    return static_cast<uint8_t>(std::lround(std::fmod(std::fabs(v), 1.0) * 255.0));
}

// A pattern with detail at every scale: rings and spokes around a centre, on a gradient.
void pattern(double x, double y, uint8_t* rgb) {
    const double r = std::sqrt(x * x + y * y);
    const double angle = std::atan2(y, x);
    const double rings = std::sin(r * 9.0 + 3.0 * std::sin(angle * 5.0));
    rgb[0] = channel(0.5 + 0.4 * rings * std::cos(r));
    rgb[1] = channel(0.3 + 0.25 * std::sin(angle * 7.0 + r * 2.0));
    rgb[2] = channel(0.6 + 0.1 * x - 0.2 * rings);
}

}  // namespace

std::vector<uint8_t> clip_frame(Clip clip, uint16_t width, uint16_t height, uint32_t t) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    // Seeded from t alone, so NOISE frame t is the same on every call; draws are taken in pixel
    // order.
    std::mt19937 random(t * 7919u + 1);
    const uint32_t scene = t / 10;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t{static_cast<size_t>(y)} * width + x) * 3];
            // Centred on the picture, 100 pixels to one unit of the pattern.
            const double u = (x - width / 2.0) / 100.0, v = (y - height / 2.0) / 100.0;
            switch (clip) {
                case Clip::ZOOM: {
                    // Coordinates shrink by 4% a frame, so the pattern grows: at t = 10 the scale
                    // is about 0.665.
                    const double scale = std::pow(0.96, t);
                    pattern(u * scale + 0.3, v * scale - 0.2, p);
                    break;
                }
                case Clip::NOISE:
                    for (int k = 0; k < 3; ++k) {
                        p[k] = static_cast<uint8_t>(random());
                    }
                    break;
                case Clip::CUTS:
                    // Each ten-frame scene gets its own scale and offset and pans 0.05 a frame;
                    // odd scenes also swap red and blue.
                    pattern(u * (1.0 + scene) + 0.05 * (t % 10) + scene, v + 0.3 * scene, p);
                    if (scene % 2 == 1) {
                        std::swap(p[0], p[2]);
                    }
                    break;
                case Clip::STILL:
                    pattern(u, v, p);
                    break;
            }
        }
    }
    return rgb;
}

std::vector<std::filesystem::path> write_clip(const std::filesystem::path& directory, Clip clip,
                                              uint16_t width, uint16_t height, uint32_t frames) {
    std::filesystem::create_directories(directory);
    std::vector<std::filesystem::path> paths;
    for (uint32_t t = 0; t < frames; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05u.png", t);
        paths.push_back(directory / name);
        const std::vector<uint8_t> rgb = clip_frame(clip, width, height, t);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGB;
        // Rows are width * 3 bytes apart with no padding between them.
        if (png_image_write_to_file(&image, paths.back().c_str(), 0, rgb.data(), width * 3,
                                    nullptr) == 0) {
            throw std::runtime_error("cannot write " + paths.back().string());
        }
    }
    return paths;
}

void write_sound(const std::filesystem::path& path, double seconds) {
    const auto count = static_cast<size_t>(seconds * 22050);
    std::vector<uint8_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // The note steps every 2205 samples through 220, 275, 330, 385 and 440 Hz, then repeats;
        // amplitude 90 around 128 keeps samples within 38 to 218.
        const double note = 220.0 * (1 + static_cast<double>((i / 2205) % 5) / 4);
        samples[i] = static_cast<uint8_t>(
            128 + 90 * std::sin(2 * M_PI * note * static_cast<double>(i) / 22050));
    }
    const std::vector<uint8_t> bytes = wav_bytes(samples);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qivo::test
