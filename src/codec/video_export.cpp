/*
 * Exports a walked movie through FFmpeg as MKV, MP4, WebM or GIF. VideoExport forwards to its
 * Writer. The Writer's constructor makes a temporary file beside the target, sets up the muxer and
 * the encoders that choice_of picks, and writes the header. frame() then draws and encodes each
 * picture and pushes its sound through a resampler and a FIFO, in whole encoder frames. finish()
 * drains the resampler, the FIFO and both encoders, writes the trailer, and only then renames the
 * temporary file to the target. Calls go constructor, frame once per frame, then finish; a Writer
 * dropped unfinished removes its file.
 */
#include "codec/video_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "codec/ffmpeg_support.h"
#include "codec/palette.h"
#include "sound/sound_format.h"
#include "video/block_decoder.h"

namespace qivo::codec {

namespace fs = std::filesystem;

namespace {

// The VGA pixel is 5:6, wider than high: 320x200 of them fill a 4:3 screen.
constexpr AVRational VGA_PIXEL_SHAPE{5, 6};

// What each format is made of. The video time base is the container's own unit where it has
// one (Matroska and WebM count milliseconds, GIF hundredths), so that the pictures' times are
// chosen in the unit that is stored; MP4 keeps the sound's own sample clock.
struct FormatChoice {
    const char* muxer;
    const char* video_codec;
    // The pixel format the encoder receives, which decides how draw fills the picture.
    AVPixelFormat pixels;
    AVRational time_base;
    const char* audio_codec;  // null: pictures only
    // The encoder's sample rate. The resampler converts the player's SOUND_RATE to it where they
    // differ, as for WebM's 48000.
    int audio_rate;
    int audio_bit_rate;  // 0: lossless
    // The smallest step between two pictures, in the video time base: one unit, but for GIF,
    // whose readers (browsers and FFmpeg alike) take a delay below two hundredths as ten.
    int64_t min_step = 1;
};

// GIF, and any value the cases do not return for, reach the final return.
FormatChoice choice_of(VideoFormat format) {
    switch (format) {
        case VideoFormat::MKV:
            // FFV1 on BGR0 with FLAC: lossless pictures and lossless sound.
            return {"matroska", "ffv1", AV_PIX_FMT_BGR0, {1, 1000}, "flac", SOUND_RATE, 0};
        case VideoFormat::MP4:
            return {"mp4",      "libx264", AV_PIX_FMT_YUV420P, {1, SOUND_RATE}, "aac",
                    SOUND_RATE, 64000};
        case VideoFormat::WEBM:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, {1, 1000}, "libopus", 48000, 64000};
        case VideoFormat::GIF:
            break;
    }
    // GIF has no audio codec, so add_audio never runs for it, and each step is at least 2
    // hundredths.
    return {"gif", "gif", AV_PIX_FMT_PAL8, {1, 100}, nullptr, 0, 0, 2};
}

// The file being written: created under a name of its own beside the final one, renamed to it
// by commit(), removed when dropped before.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& final_path) : final_(final_path) {
        const fs::path directory =
            final_path.has_parent_path() ? final_path.parent_path() : fs::path(".");
        // The name joins the process id and an attempt counter. O_EXCL makes creating it fail on
        // an existing name, so each try either makes a new file or moves on to the next number.
        for (int attempt = 0;; ++attempt) {
            path_ =
                directory / ("." + final_path.filename().string() + "." +
                             std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part");
            // The permissions the final file would get from the user's umask.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            // Any error other than an existing name is thrown at once, naming the final path, as
            // is a collision on the 101st try (attempt 100).
            if (errno != EEXIST || attempt == 100) {
                throw std::runtime_error(final_.string() + ": " + std::strerror(errno));
            }
        }
    }
    ~TemporaryFile() {
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    void commit() {
        std::error_code error;
        // rename replaces a file already under the final name.
        fs::rename(path_, final_, error);
        if (error) {
            throw std::runtime_error(final_.string() + ": " + error.message());
        }
        // Set only after a successful rename, so a failed commit still removes the temporary file
        // in the destructor.
        committed_ = true;
    }

private:
    fs::path final_;
    fs::path path_;
    bool committed_ = false;
};

}  // namespace

std::optional<VideoFormat> video_format_of(const fs::path& path) {
    // Compared in lower case, so ".MKV" matches as well. Any other extension, or none, gives
    // nullopt.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mkv") {
        return VideoFormat::MKV;
    }
    if (extension == ".mp4") {
        return VideoFormat::MP4;
    }
    if (extension == ".webm") {
        return VideoFormat::WEBM;
    }
    if (extension == ".gif") {
        return VideoFormat::GIF;
    }
    return std::nullopt;
}

int default_scale(VideoFormat format) {
    // A scale of 4 enlarges a 320x200 picture to 1280x800.
    return format == VideoFormat::MP4 || format == VideoFormat::WEBM ? 4 : 1;
}

class VideoExport::Writer {
public:
    Writer(const fs::path& path, VideoFormat format, const MovieWalk& walk, int scale);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void frame(const WalkFrame& frame);
    void finish();

private:
    [[noreturn]] void fail(const std::string& what, int code = 0) const;
    void check(int code, const char* what) const {
        if (code < 0) {
            fail(what, code);
        }
    }
    const AVCodec* find_encoder(const char* name) const;
    void add_video(uint16_t frame_rate);
    void add_audio();
    void draw(const WalkFrame& frame);
    void add_sound(std::span<const uint8_t> samples);
    void encode_sound(int count);
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);

    fs::path path_;
    FormatChoice choice_;
    PictureLayout layout_;
    int scale_;
    int width_;
    int height_;
    TemporaryFile file_;
    // Members are destroyed in reverse order of declaration, which is what puts this before file_.
    ffmpeg::Output format_;  // closed before the temporary file goes

    ffmpeg::Codec video_;
    AVStream* video_stream_ = nullptr;
    ffmpeg::Frame picture_ = ffmpeg::make_frame();
    ffmpeg::Scaler to_yuv_;
    std::vector<uint8_t> rgb_;  // the enlarged picture before it becomes 4:2:0
    // -1 means no picture has been sent yet, so the first one takes its time unadjusted.
    int64_t last_pts_ = -1;
    int64_t last_duration_ = 0;
    // Encoders may hold pictures back and give their packets out later, so durations are matched
    // by pts when each packet comes out.
    std::map<int64_t, int64_t> durations_;  // of the pictures sent, by time, until they come out

    ffmpeg::Codec audio_;
    AVStream* audio_stream_ = nullptr;
    ffmpeg::Resampler resampler_;
    ffmpeg::Fifo fifo_;
    ffmpeg::Frame sound_ = ffmpeg::make_frame();
    std::vector<uint8_t> converted_;
    // Counted in samples at the encoder's rate, since the audio time base is 1 / rate.
    int64_t audio_pts_ = 0;

    ffmpeg::Packet packet_ = ffmpeg::make_packet();
};

VideoExport::Writer::Writer(const fs::path& path, VideoFormat format, const MovieWalk& walk,
                            int scale)
    : path_(path),
      choice_(choice_of(format)),
      layout_(walk.layout()),
      scale_(scale > 0 ? scale : default_scale(format)),
      width_(layout_.width * scale_),
      height_(layout_.height * scale_),
      file_(path) {
    ffmpeg::keep_quiet();
    AVFormatContext* output = nullptr;
    check(avformat_alloc_output_context2(&output, nullptr, choice_.muxer,
                                         ffmpeg::file_url(file_.path()).c_str()),
          "cannot start the file");
    // From here on format_ owns the context, so a later throw frees it.
    format_.reset(output);
    // Both streams must exist before avio_open and the header write.
    add_video(walk.header().frame_rate);
    // Sound is added only when the format has an audio codec and the header's sound_mode is
    // nonzero.
    if (choice_.audio_codec != nullptr && walk.header().sound_mode != 0) {
        add_audio();
    }
    check(avio_open(&format_->pb, ffmpeg::file_url(file_.path()).c_str(), AVIO_FLAG_WRITE),
          "cannot write");
    AVDictionary* options = nullptr;
    if (format == VideoFormat::MP4) {
        // The index first, so that a browser plays the file while it loads.
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    // The options are freed before the result is checked, so a failure leaves nothing allocated.
    const int written = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    check(written, "cannot write");
}

void VideoExport::Writer::fail(const std::string& what, int code) const {
    throw std::runtime_error(path_.string() + ": " + what +
                             (code < 0 ? ": " + ffmpeg::error_text(code) : std::string()));
}

const AVCodec* VideoExport::Writer::find_encoder(const char* name) const {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        fail(std::string("this FFmpeg has no ") + name + " encoder");
    }
    return codec;
}

void VideoExport::Writer::add_video(uint16_t frame_rate) {
    const AVCodec* codec = find_encoder(choice_.video_codec);
    video_stream_ = avformat_new_stream(format_.get(), nullptr);
    video_.reset(avcodec_alloc_context3(codec));
    if (video_stream_ == nullptr || !video_) {
        throw std::bad_alloc();
    }
    AVCodecContext& c = *video_;
    c.width = width_;
    c.height = height_;
    c.pix_fmt = choice_.pixels;
    c.time_base = choice_.time_base;
    c.sample_aspect_ratio = VGA_PIXEL_SHAPE;
    if (frame_rate != 0) {
        // frame_rate is in hundredths, so 1500 gives 15 fps.
        c.framerate = AVRational{frame_rate, 100};
    }
    c.thread_count = 0;  // as many as the machine has
    // Where the muxer keeps codec headers outside the packets, the encoder must put them in
    // extradata.
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (choice_.pixels == AV_PIX_FMT_YUV420P) {
        // The VGA's colours are sRGB; they go out as BT.709 in the studio range that players
        // expect, and are tagged so.
        c.color_range = AVCOL_RANGE_MPEG;
        c.colorspace = AVCOL_SPC_BT709;
        c.color_primaries = AVCOL_PRI_BT709;
        c.color_trc = AVCOL_TRC_IEC61966_2_1;
        // The input and output sizes are the same: draw does the enlarging, and this only turns
        // BGR0 into 4:2:0 with point sampling.
        to_yuv_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGR0, width_, height_,
                                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
        if (!to_yuv_) {
            fail("cannot convert the pictures to 4:2:0");
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // Full range in (1) and studio range out (0), with brightness 0, and contrast and
        // saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(to_yuv_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        // Four bytes a pixel, with lines width * 4 long, as draw and sws_scale both expect.
        rgb_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    }
    if (std::strcmp(choice_.video_codec, "ffv1") == 0) {
        // Version 3 codes slices that the threads share, each with its own checksum.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    } else if (std::strcmp(choice_.video_codec, "libx264") == 0) {
        av_dict_set(&options, "preset", "medium", 0);
        av_dict_set(&options, "crf", "18", 0);
    } else if (std::strcmp(choice_.video_codec, "libvpx-vp9") == 0) {
        c.bit_rate = 0;  // constant quality
        av_dict_set(&options, "crf", "30", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        av_dict_set(&options, "row-mt", "1", 0);
    }
    const int opened = avcodec_open2(video_.get(), codec, &options);
    av_dict_free(&options);
    check(opened, "cannot start the picture encoder");
    check(avcodec_parameters_from_context(video_stream_->codecpar, video_.get()),
          "cannot start the picture encoder");
    // The header write may change the stream's time base, which is why send rescales every packet.
    video_stream_->time_base = c.time_base;
    video_stream_->sample_aspect_ratio = VGA_PIXEL_SHAPE;

    picture_->format = c.pix_fmt;
    picture_->width = width_;
    picture_->height = height_;
    // Allocates planes for the chosen format; for PAL8 the second plane holds the palette that
    // draw fills.
    check(av_frame_get_buffer(picture_.get(), 0), "no memory for a picture");
}

void VideoExport::Writer::add_audio() {
    const AVCodec* codec = find_encoder(choice_.audio_codec);
    audio_stream_ = avformat_new_stream(format_.get(), nullptr);
    audio_.reset(avcodec_alloc_context3(codec));
    if (audio_stream_ == nullptr || !audio_) {
        throw std::bad_alloc();
    }
    AVCodecContext& c = *audio_;
    c.sample_rate = choice_.audio_rate;
    c.time_base = AVRational{1, choice_.audio_rate};
    // The encoder's first listed sample format, or signed 16-bit when it lists none.
    c.sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c.ch_layout, 1);
    if (choice_.audio_bit_rate != 0) {
        c.bit_rate = choice_.audio_bit_rate;
    }
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(audio_.get(), codec, nullptr), "cannot start the sound encoder");
    check(avcodec_parameters_from_context(audio_stream_->codecpar, audio_.get()),
          "cannot start the sound encoder");
    audio_stream_->time_base = c.time_base;

    // The player's samples as the encoder takes them: FLAC gets (x - 128) * 256 exactly, the
    // lossy codecs their own format, resampled where their rate differs.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* resampler = nullptr;
    // In: mono unsigned 8-bit at SOUND_RATE. Out: the encoder's layout, format and rate.
    check(swr_alloc_set_opts2(&resampler, &c.ch_layout, c.sample_fmt, c.sample_rate, &mono,
                              AV_SAMPLE_FMT_U8, SOUND_RATE, 0, nullptr),
          "cannot convert the sound");
    resampler_.reset(resampler);
    check(swr_init(resampler_.get()), "cannot convert the sound");
    // 8192 samples to start with; av_audio_fifo_write grows the buffer as needed.
    fifo_.reset(av_audio_fifo_alloc(c.sample_fmt, 1, 8192));
    if (!fifo_) {
        throw std::bad_alloc();
    }
}

void VideoExport::Writer::frame(const WalkFrame& frame) {
    draw(frame);
    // Each picture from the moment its sound starts; the container's smallest step keeps the
    // times increasing where a frame is shown for no time.
    const AVRational tb = video_->time_base;
    const auto to_video_time = [tb](uint64_t sample) {
        return av_rescale_rnd(static_cast<int64_t>(sample), tb.den,
                              static_cast<int64_t>(SOUND_RATE) * tb.num, AV_ROUND_NEAR_INF);
    };
    // Each picture's time comes from its sound's start, rounded to the nearest unit. At 1/1000, a
    // frame starting half a second in gets 500. If the last time was 37 in GIF's hundredths and
    // the next rounds to 38, it gets max(38, 37 + 2) = 39.
    const int64_t pts =
        last_pts_ < 0 ? to_video_time(frame.start_sample)
                      : std::max(to_video_time(frame.start_sample), last_pts_ + choice_.min_step);
    // The time to the sound's end, but never less than min_step. It is kept for the packet and for
    // GIF's final delay.
    last_duration_ = std::max(choice_.min_step, to_video_time(frame.end_sample()) - pts);
    durations_[pts] = last_duration_;
    last_pts_ = pts;
    picture_->pts = pts;
    send(video_.get(), video_stream_, picture_.get());
    // audio_ is set only when add_audio ran.
    if (audio_) {
        add_sound(frame.sound);
    }
}

void VideoExport::Writer::draw(const WalkFrame& frame) {
    // The encoder may still hold the last picture.
    check(av_frame_make_writable(picture_.get()), "no memory for a picture");
    // argb fills the GIF palette plane, and bgr0 gives the four bytes each pixel takes in the
    // other formats.
    std::array<uint32_t, 256> argb;
    std::array<std::array<uint8_t, 4>, 256> bgr0;
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t r = from_dac((*frame.palette)[i * 3]);
        const uint8_t g = from_dac((*frame.palette)[i * 3 + 1]);
        const uint8_t b = from_dac((*frame.palette)[i * 3 + 2]);
        argb[i] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        bgr0[i] = {b, g, r, 0};
    }
    const bool indexed = choice_.pixels == AV_PIX_FMT_PAL8;
    uint8_t* target =
        indexed || choice_.pixels == AV_PIX_FMT_BGR0 ? picture_->data[0] : rgb_.data();
    const int line =
        indexed || choice_.pixels == AV_PIX_FMT_BGR0 ? picture_->linesize[0] : width_ * 4;
    // Nearest: each pixel becomes a square of scale x scale.
    for (int y = 0; y < height_; ++y) {
        // y / scale_ repeats source rows: at scale 4, output rows 0 to 3 all read source row 0.
        const uint8_t* source = frame.picture + layout_.offset + (y / scale_) * LINE_BYTES;
        uint8_t* out = target + static_cast<ptrdiff_t>(y) * line;
        for (int x = 0; x < width_; ++x) {
            const uint8_t index = source[x / scale_];
            if (indexed) {
                out[x] = index;
            } else {
                std::memcpy(out + x * 4, bgr0[index].data(), 4);
            }
        }
    }
    if (indexed) {
        // PAL8's second plane holds 256 32-bit colours.
        std::memcpy(picture_->data[1], argb.data(), sizeof argb);
    } else if (to_yuv_) {
        const uint8_t* planes[1] = {rgb_.data()};
        const int lines[1] = {width_ * 4};
        sws_scale(to_yuv_.get(), planes, lines, 0, height_, picture_->data, picture_->linesize);
    }
}

void VideoExport::Writer::add_sound(std::span<const uint8_t> samples) {
    if (samples.empty()) {
        return;
    }
    // An upper bound on the output for this input together with what the resampler already holds.
    const int room = swr_get_out_samples(resampler_.get(), static_cast<int>(samples.size()));
    converted_.resize(static_cast<size_t>(room) * av_get_bytes_per_sample(audio_->sample_fmt));
    uint8_t* out[1] = {converted_.data()};
    const uint8_t* in[1] = {samples.data()};
    const int got = swr_convert(resampler_.get(), out, room, in, static_cast<int>(samples.size()));
    check(got, "cannot convert the sound");
    void* planes[1] = {converted_.data()};
    check(av_audio_fifo_write(fifo_.get(), planes, got), "no memory for the sound");
    // An encoder that reports no frame size takes any count, and 4096 is then the block used.
    const int frame_size = audio_->frame_size > 0 ? audio_->frame_size : 4096;
    // Only whole blocks go out here; the rest waits in the FIFO for the next frame or for finish.
    while (av_audio_fifo_size(fifo_.get()) >= frame_size) {
        encode_sound(frame_size);
    }
}

void VideoExport::Writer::encode_sound(int count) {
    sound_->nb_samples = count;
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    check(av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout), "no memory for sound");
    // A fresh buffer each time, because the previous one was released after sending and the
    // encoder may still hold it.
    check(av_frame_get_buffer(sound_.get(), 0), "no memory for sound");
    void* planes[1] = {sound_->data[0]};
    // A short read happens only on the final calls from finish.
    const int read = av_audio_fifo_read(fifo_.get(), planes, count);
    if (read < count) {
        // The last block of an encoder that takes only whole frames is filled out with silence.
        av_samples_set_silence(sound_->data, read, count - read, 1, audio_->sample_fmt);
    }
    sound_->pts = audio_pts_;
    audio_pts_ += count;
    send(audio_.get(), audio_stream_, sound_.get());
    av_frame_unref(sound_.get());
}

void VideoExport::Writer::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    // A null frame starts draining; the loop then collects every packet still held until EOF.
    check(avcodec_send_frame(codec, frame), "cannot encode");
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet_.get());
        // EAGAIN means the encoder wants more input; EOF means it is fully drained.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        check(got, "cannot encode");
        if (codec == video_.get()) {
            // Looked up by pts in the encoder's time base, before rescaling. The entry is erased
            // once used.
            const auto found = durations_.find(packet_->pts);
            if (found != durations_.end()) {
                packet_->duration = found->second;
                durations_.erase(found);
            }
        }
        // Converts from encoder units to the stream's, which the header write may have changed.
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // av_interleaved_write_frame takes the packet's data and leaves the packet blank for the
        // next receive.
        check(av_interleaved_write_frame(format_.get(), packet_.get()), "cannot write");
    }
}

void VideoExport::Writer::finish() {
    if (audio_) {
        // What the resampler still holds, then the rest in one last, shorter block.
        for (;;) {
            // With no input, this is the count of samples still held inside the resampler.
            const int room = swr_get_out_samples(resampler_.get(), 0);
            if (room <= 0) {
                break;
            }
            converted_.resize(static_cast<size_t>(room) *
                              av_get_bytes_per_sample(audio_->sample_fmt));
            uint8_t* out[1] = {converted_.data()};
            const int got = swr_convert(resampler_.get(), out, room, nullptr, 0);
            check(got, "cannot convert the sound");
            if (got == 0) {
                break;
            }
            void* planes[1] = {converted_.data()};
            check(av_audio_fifo_write(fifo_.get(), planes, got), "no memory for the sound");
        }
        const int frame_size = audio_->frame_size > 0 ? audio_->frame_size : 4096;
        // Encoders that accept a short last frame get the remainder as it is; the others get a
        // full frame padded with silence. With a frame size of 1024 and 300 samples left, that
        // means 300 samples, or 1024 with 724 of them silent.
        const bool short_last =
            (audio_->codec->capabilities &
             (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        while (av_audio_fifo_size(fifo_.get()) > 0) {
            const int left = av_audio_fifo_size(fifo_.get());
            encode_sound(left >= frame_size || !short_last ? frame_size : left);
        }
        // Sound is drained and flushed before the pictures.
        send(audio_.get(), audio_stream_, nullptr);
    }
    send(video_.get(), video_stream_, nullptr);
    if (choice_.pixels == AV_PIX_FMT_PAL8) {
        // A GIF's delays come from the next picture's time; the last one has none to come.
        av_opt_set_int(format_->priv_data, "final_delay", last_duration_, 0);
    }
    // Trailer and close errors are thrown before commit, so a failed file never takes the final
    // name.
    check(av_write_trailer(format_.get()), "cannot write");
    check(avio_closep(&format_->pb), "cannot write");
    file_.commit();
}

// If the Writer's constructor throws, its finished members are destroyed, and file_ then removes
// the temporary file.
VideoExport::VideoExport(const fs::path& path, VideoFormat format, const MovieWalk& walk, int scale)
    : writer_(std::make_unique<Writer>(path, format, walk, scale)) {}

// Defined here, where Writer is a complete type, as unique_ptr's deleter needs.
VideoExport::~VideoExport() = default;

void VideoExport::frame(const WalkFrame& frame) {
    writer_->frame(frame);
}

void VideoExport::finish() {
    writer_->finish();
}

}  // namespace qivo::codec
