// `qvo encode` as a library call: PNG frames (and a sound file) in, a movie file out. Indexed
// frames are coded exactly with their own palettes; truecolour frames get one palette per run of
// frames between key frames, with the panel colours kept in entries 0 to 15.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/movie_encoder.h"

namespace qivo::codec {

struct EncodeJob {
    std::vector<std::filesystem::path> frames;
    std::filesystem::path output;
    std::optional<std::filesystem::path> audio;
    EncodeSettings settings;  // key_interval, frame_rate, half_width_keys, adpcm, block effort
    int quality = 90;         // truecolour only: 100 keeps the quantised pictures exactly
    bool dither = false;      // truecolour only
};

struct EncodeReport {
    EncodeSummary summary;
    bool truecolour = false;
    std::vector<std::string> notes;  // things the user should know (sound cut, long index)
};

// Called after each frame with the frames done and the total.
using EncodeProgress = std::function<void(uint32_t done, uint32_t total)>;

// Encodes and writes the movie. The output file appears only when the whole movie was made: a
// failure leaves whatever was there before. Throws InputError or EncodeError with the reason.
EncodeReport run_encode_job(const EncodeJob& job, const EncodeProgress& progress = {});

// The search effort 0..9 as block encoder settings: 0 tries only the predicted offsets and no
// search, higher values search wider around them.
BlockEncoderSettings effort_settings(int effort);
inline constexpr int DEFAULT_EFFORT = 3;

}  // namespace qivo::codec
