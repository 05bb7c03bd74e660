/*
 * Reads a video file through FFmpeg and hands out RGB pictures at the movie's frame rate, each
 * scaled to cover the chosen picture at the screen's 5:6 pixel shape and cut to its middle.
 * VideoInput passes every call to its Reader. The Reader's constructor picks the file's best video
 * stream, works out the picture size from the fit, counts the pictures to expect from the stream's
 * length and seeks to the start. next_picture works out the next frame's time, advance_to decodes
 * until the input's picture on the screen at that time is in shown_, and convert turns that
 * picture into picture_ once. sound reads the same stretch of the file's sound track.
 */
#include "codec/video_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codec/audio_input.h"
#include "codec/ffmpeg_support.h"
#include "codec/png_input.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qivo::codec {

namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
// A screen pixel shows 5 wide for 6 high: 320x200 of them fill a 4:3 monitor.
constexpr double PIXEL_SHAPE = 5.0 / 6.0;
// Times closer than this are one moment: frame times are rounded to their time bases.
constexpr double SAME_MOMENT = 1e-4;

// A stamp counted in `base` ticks, as seconds: 180000 at 1/90000 is 2 s.
double seconds(int64_t time, AVRational base) {
    return static_cast<double>(time) * av_q2d(base);
}

// The nearest whole number of 8-pixel blocks, at least one block and at most `most` rounded down
// to blocks: 150 pixels is 18.75 blocks, so 19 blocks and 152 pixels.
uint16_t nearest_blocks(double pixels, int most) {
    const long blocks = std::lround(pixels / 8.0);
    return static_cast<uint16_t>(std::clamp<long>(blocks, 1, most / 8) * 8);
}

// The coefficients that turn the frame's colours into RGB: those it is tagged with, else the
// ones its size implies (pictures of HD size are BT.709, smaller ones BT.601).
const int* yuv_coefficients(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709:
            return sws_getCoefficients(SWS_CS_ITU709);
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return sws_getCoefficients(SWS_CS_BT2020);
        case AVCOL_SPC_UNSPECIFIED:
            return sws_getCoefficients(frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        default:
            return sws_getCoefficients(SWS_CS_ITU601);
    }
}

// The YUVJ formats are full range by their format alone; any other format is full range only when
// it is tagged so.
bool full_range(const AVFrame& frame) {
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
            return true;
        default:
            return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

// Inputs at least as wide as the screen's 4:3 keep its full width; narrower ones keep its full
// height. A 16:9 input gives 320 x (266.7 / 1.778 = 150, so 152); a square one gives 200 / (5/6) =
// 240 wide by 200.
std::pair<uint16_t, uint16_t> letterbox_size(double display_aspect) {
    const double screen_aspect = SCREEN_WIDTH * PIXEL_SHAPE / SCREEN_HEIGHT;  // 4:3
    if (display_aspect >= screen_aspect) {
        return {SCREEN_WIDTH,
                nearest_blocks(SCREEN_WIDTH * PIXEL_SHAPE / display_aspect, SCREEN_HEIGHT)};
    }
    return {nearest_blocks(SCREEN_HEIGHT * display_aspect / PIXEL_SHAPE, SCREEN_WIDTH),
            SCREEN_HEIGHT};
}

// Decodes one stream and tracks which input picture is on the screen at each frame's time, so that
// the same input picture can be given again without converting it again.
class VideoInput::Reader {
public:
    Reader(const std::filesystem::path& path, const VideoInputOptions& options);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    uint32_t expected_pictures() const { return expected_; }
    std::optional<RgbPicture> next_picture();
    std::optional<std::vector<uint8_t>> sound() const;

private:
    bool advance_to(double time);
    void convert(const AVFrame& frame);

    std::filesystem::path path_;
    VideoInputOptions options_;
    ffmpeg::Input input_;
    int stream_ = -1;
    double origin_ = 0;           // the input's own time of its first moment
    std::optional<double> part_;  // seconds of it to take, where known
    // Width over height as the input is shown; the constructor sets it from the stream's size and
    // its pixel shape.
    double display_aspect_ = 4.0 / 3.0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    // Stays 0 when neither the stream nor the file gives a length.
    uint32_t expected_ = 0;
    std::unique_ptr<ffmpeg::StreamDecoder> decoder_;

    uint64_t pictures_ = 0;  // pictures given so far
    ffmpeg::Frame shown_;    // the input's picture on the screen at the last time asked
    ffmpeg::Frame coming_;   // the one after it, once decoded
    double shown_end_ = 0;   // where the shown picture's time ends, when it is the last
    bool input_ended_ = false;
    bool converted_ = false;  // `picture_` holds `shown_` as the movie's picture
    RgbPicture picture_;
    ffmpeg::Scaler scaler_;
    // The whole scaled picture, of which convert copies the middle; kept between calls so that it
    // is not allocated again.
    std::vector<uint8_t> scaled_;
};

VideoInput::Reader::Reader(const std::filesystem::path& path, const VideoInputOptions& options)
    : path_(path), options_(options), input_(ffmpeg::open_input(path, "video")) {
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) {
        throw InputError(path.string() + ": no pictures in it");
    }
    AVStream& video = *input_->streams[stream_];
    // Times in the file need not start at 0, so every time asked is this start plus the offset
    // into the movie.
    origin_ = video.start_time != AV_NOPTS_VALUE ? seconds(video.start_time, video.time_base) : 0.0;
    const AVCodecParameters& parameters = *video.codecpar;
    if (parameters.width <= 0 || parameters.height <= 0) {
        throw InputError(path.string() + ": its pictures have no size");
    }
    // A pixel shape that is missing or invalid counts as square: 1920x1080 then shows at 1.778.
    const AVRational shape = av_guess_sample_aspect_ratio(input_.get(), &video, nullptr);
    const double pixel = shape.num > 0 && shape.den > 0 ? av_q2d(shape) : 1.0;
    display_aspect_ = parameters.width * pixel / parameters.height;

    switch (options.fit) {
        case PictureFit::LETTERBOX:
            std::tie(width_, height_) = letterbox_size(display_aspect_);
            break;
        case PictureFit::CROP:
            width_ = SCREEN_WIDTH;
            height_ = SCREEN_HEIGHT;
            break;
        case PictureFit::SIZE:
            width_ = options.width;
            height_ = options.height;
            break;
    }
    // An empty text means the size is accepted; any other text ends the error message.
    const std::string problem = picture_size_problem(width_, height_);
    if (!problem.empty()) {
        throw InputError(path.string() + ": " + problem);
    }

    // The stream's own length comes first, else the file's length, which is counted in
    // AV_TIME_BASE units.
    double length = 0;
    if (video.duration != AV_NOPTS_VALUE) {
        length = seconds(video.duration, video.time_base);
    } else if (input_->duration != AV_NOPTS_VALUE) {
        length = static_cast<double>(input_->duration) / AV_TIME_BASE;
    }
    // Checked only when the length is known; with no known length, a start past the end makes
    // next_picture give nothing at once.
    if (length > 0 && options.start >= length) {
        throw InputError(path.string() + ": it is " + std::to_string(std::lround(length)) +
                         " s long; --start lies past its end");
    }
    part_ = options.duration;
    if (length > 0) {
        // The part is what remains after the start, cut to the duration asked. At 1500 (15 a
        // second), 10 s gives 150 pictures; the small amount taken off keeps a product such as
        // 150.0000001 from rounding up to 151.
        part_ = std::min(length - options.start, options.duration.value_or(length));
        expected_ = static_cast<uint32_t>(std::ceil(*part_ * options.frame_rate / 100.0 - 1e-6));
    }

    decoder_ = std::make_unique<ffmpeg::StreamDecoder>(path, *input_, stream_);
    if (options.start > 0) {
        // To the key picture before the start; the pictures before it are passed over below.
        const auto time = static_cast<int64_t>((origin_ + options.start) / av_q2d(video.time_base));
        // A backward seek lands on a key picture at or before the time, because decoding must
        // begin at one.
        av_seek_frame(input_.get(), stream_, time, AVSEEK_FLAG_BACKWARD);
    }
}

// Moves each decoded picture into shown_ while it starts no later than `time`; a picture that
// starts later waits in coming_ for a later call. The first picture is shown even when it starts
// after `time`. Returns false when the input had no pictures, and also once the input has ended
// and `time` has reached the end of its last picture.
bool VideoInput::Reader::advance_to(double time) {
    // The input's picture on the screen at `time` is the last one that started by then; before
    // its first picture, that first one.
    for (;;) {
        if (!coming_ && !input_ended_) {
            const AVFrame* decoded = decoder_->next();
            if (decoded == nullptr) {
                input_ended_ = true;
            } else {
                coming_ = ffmpeg::make_frame();
                // coming_ holds its own reference to the decoded picture's data.
                av_frame_ref(coming_.get(), decoded);
            }
        }
        if (!coming_) {
            break;
        }
        const AVStream& video = *input_->streams[stream_];
        const int64_t stamp = coming_->best_effort_timestamp;
        // A picture without a time follows the one before it.
        const double start = stamp != AV_NOPTS_VALUE ? seconds(stamp, video.time_base)
                             : shown_                ? shown_end_
                                                     : origin_;
        if (shown_ && start > time + SAME_MOMENT) {
            break;
        }
        // A picture that lasts: its own duration, else one frame at the stream's rate.
        double length = seconds(coming_->pkt_duration, video.time_base);
        if (length <= 0) {
            const AVRational rate =
                av_guess_frame_rate(input_.get(), input_->streams[stream_], coming_.get());
            length = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
        }
        shown_end_ = start + length;
        shown_ = std::move(coming_);
        // A new picture in shown_ must be converted before it is given.
        converted_ = false;
    }
    if (!shown_) {
        return false;
    }
    // If the last picture starts at 9.96 s and lasts 0.04 s, it is still given for 9.99 s, but not
    // for 10.0 s.
    return !input_ended_ || coming_ || time < shown_end_ - SAME_MOMENT;
}

std::optional<RgbPicture> VideoInput::Reader::next_picture() {
    // frame_rate is frames a second times 100: at 1500, the picture numbered 3 is shown 0.2 s into
    // the part.
    const double offset = static_cast<double>(pictures_) * 100.0 / options_.frame_rate;
    if (options_.duration && offset >= *options_.duration - SAME_MOMENT) {
        return std::nullopt;
    }
    if (!advance_to(origin_ + options_.start + offset)) {
        return std::nullopt;
    }
    // When the movie's rate is higher than the input's, several frames fall on one input picture;
    // it is converted once and then given again.
    if (!converted_) {
        convert(*shown_);
        converted_ = true;
    }
    ++pictures_;
    return picture_;
}

void VideoInput::Reader::convert(const AVFrame& frame) {
    // Scaled whole to cover the picture at its shape as shown, then its middle taken.
    const double target = width_ * PIXEL_SHAPE / height_;
    const AVRational shape = av_guess_sample_aspect_ratio(input_.get(), input_->streams[stream_],
                                                          const_cast<AVFrame*>(&frame));
    const double pixel = shape.num > 0 && shape.den > 0 ? av_q2d(shape) : 1.0;
    const double aspect = frame.width * pixel / frame.height;
    int scaled_width = width_;
    int scaled_height = height_;
    if (aspect > target) {
        scaled_width =
            std::max<int>(width_, static_cast<int>(std::lround(width_ * aspect / target)));
    } else {
        scaled_height =
            std::max<int>(height_, static_cast<int>(std::lround(height_ * target / aspect)));
    }
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // sws_getCachedContext keeps the context it is given when the sizes and formats are the same,
    // and otherwise frees it and makes a new one, so ownership passes through release and reset.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format,
                                       scaled_width, scaled_height, AV_PIX_FMT_RGB24,
                                       SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                       nullptr, nullptr));
    if (!scaler_) {
        throw InputError(
            path_.string() + ": its pictures (" +
            (av_get_pix_fmt_name(format) != nullptr ? av_get_pix_fmt_name(format) : "unknown") +
            ") cannot be converted");
    }
    const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
    // Into full-range RGB; brightness 0, and contrast and saturation of 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler_.get(), yuv_coefficients(frame), full_range(frame) ? 1 : 0, rgb,
                             1, 0, 1 << 16, 1 << 16);
    scaled_.resize(static_cast<size_t>(scaled_width) * scaled_height * 3);
    uint8_t* planes[1] = {scaled_.data()};
    // One packed RGB plane, 3 bytes a pixel, with no padding between lines.
    const int lines[1] = {scaled_width * 3};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, lines);

    picture_.width = width_;
    picture_.height = height_;
    picture_.pixels.resize(size_t{width_} * height_ * 3);
    const int left = (scaled_width - width_) / 2;
    const int top = (scaled_height - height_) / 2;
    // Copies the middle width_ x height_ pixels row by row; left and top are each half of what the
    // scaling added.
    for (int y = 0; y < height_; ++y) {
        std::memcpy(picture_.pixels.data() + static_cast<size_t>(y) * width_ * 3,
                    scaled_.data() + (static_cast<size_t>(y + top) * scaled_width + left) * 3,
                    size_t{width_} * 3);
    }
}

std::optional<std::vector<uint8_t>> VideoInput::Reader::sound() const {
    SoundWindow window;
    window.origin = origin_;
    window.start = options_.start;
    // As long as the pictures, so that the sound track of a file ends with them.
    window.duration = part_;
    return read_sound_track(path_, window);
}

VideoInput::VideoInput(const std::filesystem::path& path, const VideoInputOptions& options)
    : reader_(std::make_unique<Reader>(path, options)) {}

VideoInput::~VideoInput() = default;

uint16_t VideoInput::width() const {
    return reader_->width();
}
uint16_t VideoInput::height() const {
    return reader_->height();
}
uint32_t VideoInput::expected_pictures() const {
    return reader_->expected_pictures();
}
std::optional<RgbPicture> VideoInput::next_picture() {
    return reader_->next_picture();
}
std::optional<std::vector<uint8_t>> VideoInput::sound() const {
    return reader_->sound();
}

}  // namespace qivo::codec
