// What the bridges to FFmpeg's libraries share: owners for its objects, which it frees through
// functions of its own, and its error codes as text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qivo::codec::ffmpeg {

struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeResampler {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FreeScaler {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FreeFifo {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

struct CloseInput {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CloseOutput {
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr) {
            avio_closep(&f->pb);
        }
        avformat_free_context(f);
    }
};

using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using Input = std::unique_ptr<AVFormatContext, CloseInput>;
using Output = std::unique_ptr<AVFormatContext, CloseOutput>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Resampler = std::unique_ptr<SwrContext, FreeResampler>;
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;
using Fifo = std::unique_ptr<AVAudioFifo, FreeFifo>;

// FFmpeg's text for an error code ("Invalid data found when processing input").
std::string error_text(int code);

// New objects; each throws std::bad_alloc when FFmpeg has no memory for it.
Frame make_frame();
Packet make_packet();

// The name by which FFmpeg opens a local file as it stands, whatever it holds.
std::string file_url(const std::filesystem::path& path);

// Opens a media file and learns its streams. Throws InputError (png_input.h): "FILE: cannot read
// the <what>: <reason>".
Input open_input(const std::filesystem::path& path, const char* what);

// Decodes one stream of an open file, frame after frame. A packet that the decoder refuses is
// passed over, as players do, so a damaged stretch costs its own pictures or sound only.
class StreamDecoder {
public:
    // Throws InputError naming the file when FFmpeg cannot decode the stream.
    StreamDecoder(std::filesystem::path path, AVFormatContext& input, int stream);

    // The next frame, or null once the stream has ended (the decoder then drained of what it
    // still held). Valid until the next call. Throws InputError when the file cannot be read.
    AVFrame* next();

    const AVStream& stream() const { return *input_.streams[stream_]; }

private:
    std::filesystem::path path_;
    AVFormatContext& input_;
    int stream_;
    Codec decoder_;
    Packet packet_ = make_packet();
    Frame frame_ = make_frame();
    bool flushed_ = false;
};

// Keeps FFmpeg's own messages off standard error: the tools say in one line what failed.
void keep_quiet();

}  // namespace qivo::codec::ffmpeg
