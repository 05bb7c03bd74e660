// The ffmpeg and ffprobe programs, for tests that make their inputs with FFmpeg's own sources and
// look at what the tools wrote as any other program would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qivo::test {

// Runs ffmpeg quietly, overwriting its outputs; true when it succeeded (else the test fails with
// its message).
bool run_ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

// What ffprobe says of a file's first video (or, with stream "a:0", audio) stream, its frames
// counted ("nb_read_frames"), with the file's "format_duration".
std::map<std::string, std::string> probe(const std::filesystem::path& file,
                                         const std::filesystem::path& scratch,
                                         const std::string& stream = "v:0");

// Each video frame's time and duration in seconds, in the order shown.
struct FrameTime {
    double start;
    double duration;
};
std::vector<FrameTime> frame_times(const std::filesystem::path& file,
                                   const std::filesystem::path& scratch);

// Every picture of the file decoded, frame for frame, as RGB bytes.
std::vector<uint8_t> decode_rgb(const std::filesystem::path& file,
                                const std::filesystem::path& scratch);
// Its sound decoded as signed 16-bit samples.
std::vector<int16_t> decode_s16(const std::filesystem::path& file,
                                const std::filesystem::path& scratch);

}  // namespace qivo::test
