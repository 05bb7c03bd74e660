// The encoder's input from any video file FFmpeg reads: its pictures at the movie's frame rate,
// each scaled to the movie's picture as the player will show it on the 4:3 screen, and its sound.
//
// The screen's 320x200 pixels fill a 4:3 monitor, so each is 5:6, a little taller than wide. A
// picture keeps its shape on it: by default the whole input shows in a picture of whole 8x8 blocks
// as near to its shape as blocks allow (a 16:9 clip becomes 320x152, which the player centres);
// the sliver that the rounding leaves over is cut from its edges, so circles stay round.
// PictureFit::CROP fills the whole screen, and PictureFit::SIZE a picture of a size chosen, each
// taking the middle of the input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codec/palette.h"

namespace qivo::codec {

enum class PictureFit { LETTERBOX, CROP, SIZE };

struct VideoInputOptions {
    uint16_t frame_rate = 1500;  // frames per second times 100
    PictureFit fit = PictureFit::LETTERBOX;
    uint16_t width = 0;  // PictureFit::SIZE: the picture, in whole blocks, at most 320x200
    uint16_t height = 0;
    double start = 0;  // seconds into the input
    std::optional<double> duration;
};

// The picture for an input shown at `display_aspect` (width over height as shown): the whole
// width or the whole height of the screen, the other side in whole blocks nearest to the shape.
std::pair<uint16_t, uint16_t> letterbox_size(double display_aspect);

class VideoInput {
public:
    // Throws InputError naming the file: FFmpeg cannot read it, it has no pictures, the part
    // asked for lies past its end.
    VideoInput(const std::filesystem::path& path, const VideoInputOptions& options);
    ~VideoInput();
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;

    uint16_t width() const;
    uint16_t height() const;
    // The pictures the part asked for should give, from the file's own length; 0 when the file
    // does not say.
    uint32_t expected_pictures() const;

    // The picture shown at the next frame's time: the input's picture on the screen at that
    // moment. Nothing once the part asked for, or the input, has ended. Throws InputError.
    std::optional<RgbPicture> next_picture();

    // The input's own sound over the same part of its time line in the player's format, or
    // nothing when it has none. Throws InputError.
    std::optional<std::vector<uint8_t>> sound() const;

private:
    class Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace qivo::codec
