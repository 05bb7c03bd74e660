// A movie as one video file that today's tools read, the kind chosen by the file's extension:
//  .mkv   for keeping: FFV1 pictures, exact as RGB, and FLAC sound, exact (each 8-bit sample x as
//         the 16-bit (x - 128) * 256);
//  .mp4   H.264 and AAC, and .webm, VP9 and Opus (at 48000 samples a second), for sharing:
//         4:2:0 pictures that browsers play, each pixel first enlarged to N x N (these codecs
//         smear the colours of small pictures);
//  .gif   the pictures alone, each with its palette exact.
// Every picture keeps the VGA pixel's 5:6 shape, so that a 320x200 movie shows at 4:3, and is
// shown from the moment its sound starts in playback, for as long as that sound lasts (a frame
// that playback shows for no time gets the container's smallest step, so that times always
// increase). The file is written under a temporary name beside it and takes its own name only
// when it is whole.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "codec/frame_sink.h"

namespace qivo::codec {

enum class VideoFormat { MKV, MP4, WEBM, GIF };

// The format a file name's extension asks for (any case), or nothing for another name.
std::optional<VideoFormat> video_format_of(const std::filesystem::path& path);

// How many times a pixel is enlarged when no scale is given: 1 where the pictures are kept
// exactly, 4 for the formats that browsers play.
int default_scale(VideoFormat format);
inline constexpr int MAX_SCALE = 8;

class VideoExport : public FrameSink {
public:
    // `scale` 0 is the format's default. Throws std::runtime_error naming the file and the reason
    // (FFmpeg without the encoder, a place that cannot be written).
    VideoExport(const std::filesystem::path& path, VideoFormat format, const MovieWalk& walk,
                int scale = 0);
    // Removes the temporary file of an export that did not finish.
    ~VideoExport() override;

    void frame(const WalkFrame& frame) override;
    void finish() override;

private:
    class Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace qivo::codec
