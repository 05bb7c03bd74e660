// The encoder's sound input: the sound of any file FFmpeg reads, turned into what the player plays
// (22050 unsigned 8-bit samples a second, one channel) and cut into one block per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace qivo::codec {

inline constexpr int SAMPLE_RATE = 22050;
// The player's sound buffers hold at most this many samples of one frame.
inline constexpr int MAX_FRAME_SAMPLES = 4000;

// The part of a sound track to take, in seconds from `origin` on the file's time line (by default
// where its sound starts).
struct SoundWindow {
    std::optional<double> origin;
    double start = 0;
    std::optional<double> duration;
};

// The file's sound track in the player's format: its channels mixed down to one, resampled to
// 22050 a second with libswresample and rounded to unsigned 8-bit samples (128 is silence), for
// the window asked for; silence where the track starts after the window does. Nothing when the
// file has no sound. Throws InputError (png_input.h) with the file's name and the reason.
std::optional<std::vector<uint8_t>> read_sound_track(const std::filesystem::path& path,
                                                     const SoundWindow& window);

// The whole sound track of a file that must have one. Throws InputError.
std::vector<uint8_t> read_sound_file(const std::filesystem::path& path);

// Converts float samples (-1 to 1) at `rate` a second to the player's format.
std::vector<uint8_t> to_player_samples(std::span<const float> samples, int rate);

// The samples of frame `frame` at `frame_rate` hundredths of a frame per second. Frames take
// their samples from a running total so that the sound never drifts from the pictures: at 15
// frames a second every frame gets 1470; at 7 a second frames get 3150; at 30000/1001 they get
// 735 or 736 in turn.
uint64_t frame_sample_start(uint64_t frame, uint32_t frame_rate);
uint32_t frame_sample_count(uint64_t frame, uint32_t frame_rate);

// The lowest frame_rate whose blocks fit the player's sound buffers.
uint32_t min_frame_rate_with_sound();

}  // namespace qivo::codec
