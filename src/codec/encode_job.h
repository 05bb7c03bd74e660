// `qvo encode` as a library call: PNG frames or a video file (and a sound file) in, a movie file
// out. The frames are cut into runs at scene changes and at the key interval; each run gets one
// palette of its own (the panel colours kept in entries 0 to 15) and is coded for the drive's
// rate. An exact movie keeps indexed frames as they are, with their own palettes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/movie_encoder.h"
#include "codec/video_input.h"

namespace qivo::codec {

inline constexpr int DEFAULT_QUALITY = 95;

// The least distortion a byte must save at --quality q (0 to 100): nothing at 100, where every
// byte the rate allows is spent; below, each step lets a pixel lie about 1/1000 of the way from
// black to white further off before a byte is spent on it.
double quality_lambda(int quality);

struct EncodeJob {
    std::vector<std::filesystem::path> frames;   // PNG pictures, or else
    std::optional<std::filesystem::path> video;  // a video file FFmpeg reads
    VideoInputOptions video_options;             // its part and picture size
    bool video_sound = true;                     // its own sound, when there is no `audio`
    std::filesystem::path output;
    std::optional<std::filesystem::path> audio;
    // frame_rate, data_rate (0: an exact movie), key_interval, key_width, adpcm, block effort;
    // least_lambda comes from the quality.
    EncodeSettings settings;
    int quality = DEFAULT_QUALITY;
    bool dither = false;
};

struct EncodeReport {
    EncodeSummary summary;
    bool truecolour = false;
    std::vector<std::string> notes;  // things the user should know (sound cut, long index)
};

// The report's line: the movie's size, its rates and how near it comes to its frames.
std::string report_line(const EncodeSummary& summary);

// Called after each frame with the frames done and the total.
using EncodeProgress = std::function<void(uint32_t done, uint32_t total)>;

// Encodes and writes the movie. The output file appears only when the whole movie was made: a
// failure leaves whatever was there before. Throws InputError or EncodeError with the reason.
EncodeReport run_encode_job(const EncodeJob& job, const EncodeProgress& progress = {});

// The search effort 0..9 as block encoder settings: 0 tries only the predicted offsets and no
// search, higher values search wider around them.
BlockEncoderSettings effort_settings(int effort);
inline constexpr int DEFAULT_EFFORT = 3;
// The least effort at which the width of each key frame is found by coding both.
inline constexpr int KEY_WIDTH_TRIAL_EFFORT = 5;
// The search effort and, from KEY_WIDTH_TRIAL_EFFORT, the trial of key widths.
void set_effort(EncodeSettings& settings, int effort);

}  // namespace qivo::codec
