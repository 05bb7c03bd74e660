/*
 * Builds test movies with MovieWriter and, beside each, the pictures and sound a correct player
 * must produce, then maps what a simulated screen showed back to frame numbers. make_movie keeps
 * one running picture that key frames replace and block frames patch, and stores a copy after
 * every frame. ADPCM sound is decoded back, so the expected sound is what the decoder yields.
 */
#include "support/e2e_movies.h"

#include <algorithm>
#include <fstream>

#include "codec/adpcm_encoder.h"
#include "sound/adpcm.h"
#include "support/movie_fixtures.h"

namespace qivo::test {

namespace {

constexpr uint8_t OP_FILL = 0xC0;

// Samples per frame are 22050 * 100 / frame_rate; with the default 1500 that is 1470. The ramp
// starts at frame * 37 + seed, wrapping at 256, so frame 1 of seed 0 starts at 37.
std::vector<uint8_t> frame_samples(const MovieSpec& spec, uint32_t frame) {
    // One frame's time of sound: a ramp that starts somewhere new in every frame.
    const size_t count = 22050u * 100u / spec.frame_rate;
    std::vector<uint8_t> samples = sample_ramp(count, static_cast<uint8_t>(frame * 37 + spec.seed));
    if (spec.sound == Sound::ADPCM) {
        // A ramp sweeps too fast for ADPCM to follow exactly; what is heard is the decoded block.
        for (size_t i = 0; i < samples.size(); ++i) {
            // Steps of 2 that hold for 8 samples and cycle through 32 levels, 128 to 190; frame 1
            // shifts the cycle by one step, so its first sample is 130.
            samples[i] = static_cast<uint8_t>(128 + ((i / 8 + frame) % 32) * 2);
        }
    }
    return samples;
}

}  // namespace

ExpectedMovie make_movie(const MovieSpec& spec) {
    ExpectedMovie movie;
    movie.spec = spec;
    movie.writer = MovieWriter(spec.width, spec.height);
    movie.writer.set_frame_rate(spec.frame_rate);
    movie.palette = grey_palette();
    if (spec.sound != Sound::NONE) {
        movie.writer.set_sound_mode(1);
    }
    if (spec.sound == Sound::ADPCM) {
        movie.writer.set_adpcm(1);
    }
    // Only whole 8x8 blocks count: the default 32x16 gives 4 * 2 = 8 blocks, and pixels past a
    // multiple of 8 are never touched by block frames.
    const uint32_t blocks = (spec.width / 8u) * (spec.height / 8u);
    std::vector<uint8_t> picture;
    for (uint32_t k = 0; k < spec.frames; ++k) {
        std::vector<uint8_t> sound;
        std::vector<uint8_t> heard;
        if (spec.sound == Sound::PLAIN) {
            sound = frame_samples(spec, k);
            heard = sound;
        } else if (spec.sound == Sound::ADPCM) {
            sound = encode_adpcm_block(frame_samples(spec, k));
            std::array<uint8_t, SOUND_BUFFER_BYTES> out{};
            heard.assign(out.begin(), out.begin() + decode_adpcm_block(sound, out));
        }
        // Frame 0 is always a key frame, so picture holds a full image before any block frame
        // patches it; key_every must not be zero.
        if (k % spec.key_every == 0) {
            picture = pattern_picture(spec.width, spec.height, static_cast<uint8_t>(spec.seed + k));
            movie.writer.add_key_frame(movie.palette, picture, sound);
        } else {
            std::vector<uint8_t> codes;
            for (uint32_t b = 0; b < blocks; ++b) {
                // Filled blocks alternate with the frame's parity, so over two block frames every
                // block gets a new colour.
                if ((b + k) % 2 == 0) {
                    const auto colour = static_cast<uint8_t>(k * 29 + b * 3 + spec.seed);
                    codes.insert(codes.end(), {OP_FILL, colour});
                    // With 4 blocks per row, block 5 starts at x0 = 8, y0 = 8.
                    const uint32_t x0 = (b % (spec.width / 8u)) * 8,
                                   y0 = (b / (spec.width / 8u)) * 8;
                    for (uint32_t y = 0; y < 8; ++y) {
                        std::fill_n(picture.begin() + (y0 + y) * spec.width + x0, 8, colour);
                    }
                } else {
                    codes.insert(codes.end(), {0x00, 0x00});  // the block as it was
                }
            }
            movie.writer.add_block_frame(codes, sound);
        }
        // Stored after this frame's changes, so each entry is the whole picture expected on
        // screen, not only the changed blocks.
        movie.pictures.push_back(picture);
        movie.sounds.push_back(heard);
    }
    return movie;
}

std::vector<uint8_t> picture_rect(const std::vector<uint8_t>& screen, uint16_t width,
                                  uint16_t height) {
    // Centres the movie on a 320x200 screen: 32x16 gives top 92 and left 144. Width must be at
    // most 320 and height at most 200.
    const size_t top = (200u - height) / 2, left = (320u - width) / 2;
    std::vector<uint8_t> rect;
    rect.reserve(size_t{width} * height);
    for (size_t y = 0; y < height; ++y) {
        const auto line = screen.begin() + static_cast<long>((top + y) * 320 + left);
        rect.insert(rect.end(), line, line + width);
    }
    return rect;
}

std::vector<int> frames_seen(const std::vector<ShownPicture>& shown, const ExpectedMovie& movie) {
    std::vector<int> seen;
    std::vector<uint8_t> last;
    for (const ShownPicture& picture : shown) {
        // Before the first key frame's palette the screen is black: nothing of the movie.
        if (std::all_of(picture.dac.begin(), picture.dac.end(), [](uint8_t v) { return v == 0; })) {
            continue;
        }
        std::vector<uint8_t> rect =
            picture_rect(picture.screen, movie.spec.width, movie.spec.height);
        // Repeats are skipped before the palette check, and last survives black screens, so a
        // picture shown again after a blackout is not counted again.
        if (rect == last) {
            continue;
        }
        last = rect;
        const bool palette_ok =
            std::equal(movie.palette.begin(), movie.palette.end(), picture.dac.begin());
        int frame = -1;
        // A palette mismatch leaves frame at -1; when two frames have equal pictures the earlier
        // number wins.
        for (size_t k = 0; k < movie.pictures.size() && palette_ok; ++k) {
            if (movie.pictures[k] == rect) {
                frame = static_cast<int>(k);
                break;
            }
        }
        seen.push_back(frame);
    }
    return seen;
}

void write_configuration(const SimMachine& sim, uint16_t speed_class) {
    std::ofstream(sim.drive_c_path("KIVRA3.INI")) << "S" << speed_class << " A220 I7 D1\r\n";
}

std::vector<uint8_t> all_samples(const ExpectedMovie& movie, uint32_t first, uint32_t count) {
    std::vector<uint8_t> samples;
    // A first past the last frame gives no samples.
    for (uint32_t k = first; k < movie.sounds.size() && k - first < count; ++k) {
        samples.insert(samples.end(), movie.sounds[k].begin(), movie.sounds[k].end());
    }
    return samples;
}

}  // namespace qivo::test
