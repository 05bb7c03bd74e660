/*
 * Wraps the installed ffmpeg and ffprobe through run_installed, recording a non-fatal test failure
 * with the tool's error text whenever one exits non-zero. probe and frame_times parse ffprobe's
 * text output, while decode_rgb and decode_s16 have ffmpeg write raw data to a file in scratch and
 * read it back.
 */
#include "support/ffmpeg_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/programs.h"

namespace qivo::test {

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& file) {
    return read_file(file);
}

}  // namespace

bool run_ffmpeg(const std::vector<std::string>& arguments, const fs::path& scratch) {
    // Errors only, no reading of standard input, and outputs overwritten without asking.
    std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProgramRun run = run_installed("ffmpeg", all, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
}

std::map<std::string, std::string> probe(const fs::path& file, const fs::path& scratch,
                                         const std::string& stream) {
    const ProgramRun run =
        run_installed("ffprobe",
                      {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                       "stream=codec_name,width,height,sample_aspect_ratio,display_aspect_ratio,"
                       "nb_read_frames,sample_rate,channels:format=duration",
                       "-of", "default=noprint_wrappers=1", file.string()},
                      scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.out);
    // Each line is key=value; lines without '=' are dropped, and a key seen twice keeps its last
    // value.
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            const std::string key = line.substr(0, equals);
            // The format's duration comes after the stream's fields.
            values[key == "duration" ? "format_duration" : key] = line.substr(equals + 1);
        }
    }
    return values;
}

std::vector<FrameTime> frame_times(const fs::path& file, const fs::path& scratch) {
    const ProgramRun run = run_installed(
        "ffprobe",
        {"-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=best_effort_timestamp_time,pkt_duration_time", "-of", "csv=p=0", file.string()},
        scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<FrameTime> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        FrameTime time{};
        // A line whose duration cannot be read still counts, with duration 0; one whose start
        // cannot be read is dropped.
        if (std::sscanf(line.c_str(), "%lf,%lf", &time.start, &time.duration) >= 1) {
            times.push_back(time);
        }
    }
    return times;
}

std::vector<uint8_t> decode_rgb(const fs::path& file, const fs::path& scratch) {
    const fs::path out = scratch / "decoded.rgb";
    // Passthrough keeps each decoded frame once, with none duplicated or dropped to reach a fixed
    // rate; the result is width * height * 3 bytes per frame, one after another.
    run_ffmpeg({"-i", file.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                "rgb24", out.string()},
               scratch);
    const std::string bytes = bytes_of(out);
    return {bytes.begin(), bytes.end()};
}

std::vector<int16_t> decode_s16(const fs::path& file, const fs::path& scratch) {
    const fs::path out = scratch / "decoded.s16";
    run_ffmpeg({"-i", file.string(), "-f", "s16le", "-acodec", "pcm_s16le", out.string()}, scratch);
    const std::string bytes = bytes_of(out);
    // Little-endian pairs; an odd last byte is dropped.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

}  // namespace qivo::test
