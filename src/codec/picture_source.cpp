/*
 * Turns the encoder's input arguments into a PictureSource, a callable that hands back one
 * truecolour picture per call. open_picture_source uses names_a_video to choose. The frames source
 * lists its files once, then reads one PNG per call, requires it to be the movie's size and
 * converts it with to_rgb. The video source forces the fit to the movie's size and pulls pictures
 * from a VideoInput. Copies of a frames source share the file list but keep separate positions.
 * Copies of a video source share the one input.
 */
#include "codec/picture_source.h"

#include <cctype>
#include <memory>
#include <system_error>

#include "codec/video_input.h"

namespace qivo::codec {

namespace {

std::string size_text(uint16_t width, uint16_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

PictureSource open_frames(const std::vector<std::string>& inputs, uint16_t width, uint16_t height) {
    auto files = std::make_shared<std::vector<std::filesystem::path>>(list_frame_files(inputs));
    // next counts the files already handed out; once it passes the last file the source returns
    // nothing from then on.
    return [files, width, height, next = size_t{0}]() mutable -> std::optional<RgbPicture> {
        if (next >= files->size()) {
            return std::nullopt;
        }
        const std::filesystem::path& file = (*files)[next++];
        const InputPicture picture = read_png(file);
        // Frames are not scaled: any PNG of another size stops the read with an InputError.
        if (picture.width != width || picture.height != height) {
            throw InputError(file.string() + ": picture is " +
                             size_text(picture.width, picture.height) + ", the movie's are " +
                             size_text(width, height));
        }
        return to_rgb(picture);
    };
}

PictureSource open_video(const std::filesystem::path& path, uint16_t width, uint16_t height,
                         VideoInputOptions options) {
    // A picture of the movie's size from the middle of the input is what every fit makes: the
    // whole input where the size has its shape, its middle where it was cropped.
    options.fit = PictureFit::SIZE;
    // The caller's size is overwritten, so every picture comes out at the movie's size.
    options.width = width;
    options.height = height;
    auto input = std::make_shared<VideoInput>(path, options);
    return [input] { return input->next_picture(); };
}

}  // namespace

RgbPicture to_rgb(const InputPicture& picture) {
    RgbPicture rgb;
    rgb.width = picture.width;
    rgb.height = picture.height;
    // Truecolour pixels are already three bytes each and are copied unchanged.
    if (!picture.indexed) {
        rgb.pixels = picture.pixels;
        return rgb;
    }
    rgb.pixels.resize(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Each index picks three bytes from the palette, so index 5 reads bytes 15 to 17.
            // Indices past the PNG's own entries get black.
            rgb.pixels[i * 3 + k] = picture.palette[picture.pixels[i] * 3 + k];
        }
    }
    return rgb;
}

bool names_a_video(const std::vector<std::string>& inputs) {
    // More than one argument, or a '%' anywhere, means PNG frames.
    if (inputs.size() != 1 || inputs[0].find('%') != std::string::npos) {
        return false;
    }
    const std::filesystem::path path = inputs[0];
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::error_code ignored;
    // The extension is lower-cased first, so "shot.PNG" counts as frames and "clip.MP4" as a
    // video. A name that does not exist also counts as a video unless it ends in .png, because the
    // directory test fails quietly.
    return extension != ".png" && !std::filesystem::is_directory(path, ignored);
}

PictureSource open_picture_source(const std::vector<std::string>& inputs, uint16_t width,
                                  uint16_t height, const VideoInputOptions& video) {
    if (names_a_video(inputs)) {
        return open_video(inputs[0], width, height, video);
    }
    return open_frames(inputs, width, height);
}

}  // namespace qivo::codec
