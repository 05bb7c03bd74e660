// The pictures a movie is made from, one after another, as the encoder reads them: PNG frames
// (indexed ones in their own colours) or a video file's pictures at the movie's frame rate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/palette.h"
#include "codec/png_input.h"
#include "codec/video_input.h"

namespace qivo::codec {

// Truecolour pictures one after another; nothing after the last. Throws InputError.
using PictureSource = std::function<std::optional<RgbPicture>()>;

// An indexed picture in its palette's colours; a truecolour one as it is.
RgbPicture to_rgb(const InputPicture& picture);

// Whether the arguments name one video file rather than PNG frames: a single name that is not a
// PNG picture, a directory or a numbered pattern of pictures.
bool names_a_video(const std::vector<std::string>& inputs);

// The pictures that a movie of `width` x `height` was made from: PNG frames as list_frame_files()
// names them, each of the movie's size, or the part of a video file that `video` gives (its
// frame rate, start and duration) scaled as qvo encode scales it to that size. Throws InputError
// when they cannot be read or are of another size.
PictureSource open_picture_source(const std::vector<std::string>& inputs, uint16_t width,
                                  uint16_t height, const VideoInputOptions& video);

}  // namespace qivo::codec
