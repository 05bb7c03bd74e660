/*
 * Thin helpers over FFmpeg used by the bridges to its libraries: error codes as text, frame and
 * packet allocation that throws on failure, and opening one local media file. open_input silences
 * FFmpeg's logging, refuses anything but a regular file, and opens it through the file protocol
 * before reading its stream information. A StreamDecoder then shares that open format context,
 * reading its packets one at a time and handing only its own stream's packets to the decoder.
 */
#include "codec/ffmpeg_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <utility>

#include "codec/png_input.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace qivo::codec::ffmpeg {

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

Frame make_frame() {
    Frame frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

Packet make_packet() {
    Packet packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

std::string file_url(const std::filesystem::path& path) {
    return "file:" + path.string();
}

Input open_input(const std::filesystem::path& path, const char* what) {
    keep_quiet();
    AVFormatContext* opened = nullptr;
    const auto refuse = [&](int code) {
        return InputError(path.string() + ": cannot read the " + what + ": " + error_text(code));
    };
    // What FFmpeg says of a file it does not recognise depends on the guess it made from the
    // name ("Invalid argument" for a text file called .mp3): the user is told that first.
    const auto unknown = [&](int code) {
        // Access, I/O and memory failures concern the file or the machine rather than its format,
        // so they keep FFmpeg's own reason.
        if (code == AVERROR(EACCES) || code == AVERROR(EIO) || code == AVERROR(ENOMEM)) {
            return refuse(code);
        }
        return InputError(path.string() + ": cannot read the " + what +
                          ": not a file FFmpeg reads (" + error_text(code) + ")");
    };
    // Only a regular file: a FIFO or a device would hold the tool waiting. And by the file
    // protocol, so that a name is never taken for a network address or another protocol.
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &status) != 0) {
        // errno is turned into FFmpeg's negative code so that refuse words it like any other
        // FFmpeg failure.
        throw refuse(AVERROR(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw InputError(path.string() + ": cannot read the " + what + ": not a regular file");
    }
    const int code = avformat_open_input(&opened, file_url(path).c_str(), nullptr, nullptr);
    if (code < 0) {
        throw unknown(code);
    }
    // Owned from here on, so a failure in avformat_find_stream_info still closes the file.
    Input input(opened);
    const int found = avformat_find_stream_info(input.get(), nullptr);
    if (found < 0) {
        throw unknown(found);
    }
    return input;
}

StreamDecoder::StreamDecoder(std::filesystem::path path, AVFormatContext& input, int stream)
    : path_(std::move(path)), input_(input), stream_(stream) {
    const AVCodecParameters& parameters = *input.streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) {
        throw InputError(path_.string() + ": FFmpeg has no decoder for its " +
                         av_get_media_type_string(parameters.codec_type));
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) {
        throw std::bad_alloc();
    }
    int code = avcodec_parameters_to_context(decoder_.get(), &parameters);
    if (code >= 0) {
        // Gives the decoder the stream's time base, in which the packets' timestamps are counted.
        decoder_->pkt_timebase = input.streams[stream]->time_base;
        decoder_->thread_count = 0;  // as many as the machine has
        code = avcodec_open2(decoder_.get(), codec, nullptr);
    }
    if (code < 0) {
        throw InputError(path_.string() + ": " + error_text(code));
    }
}

AVFrame* StreamDecoder::next() {
    // Releases the frame handed out by the last call, which is why that pointer stays valid only
    // until this one.
    av_frame_unref(frame_.get());
    for (;;) {
        // Frames come out before any packet goes in: one packet may yield several frames, and
        // EAGAIN means the decoder needs another packet.
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got >= 0) {
            return frame_.get();
        }
        if (got == AVERROR_EOF) {
            return nullptr;
        }
        if (got != AVERROR(EAGAIN)) {
            throw InputError(path_.string() + ": " + error_text(got));
        }
        if (flushed_) {
            return nullptr;
        }
        const int read = av_read_frame(&input_, packet_.get());
        if (read == AVERROR_EOF) {
            // A null packet starts the drain: later receives give the frames the decoder still
            // holds, then AVERROR_EOF.
            avcodec_send_packet(decoder_.get(), nullptr);
            flushed_ = true;
            continue;
        }
        if (read < 0) {
            throw InputError(path_.string() + ": " + error_text(read));
        }
        // Packets of the file's other streams are dropped. The result of the send is not checked,
        // so a packet the decoder refuses is passed over.
        if (packet_->stream_index == stream_) {
            avcodec_send_packet(decoder_.get(), packet_.get());
        }
        // The one packet is reused for every read, so it is emptied before the next av_read_frame.
        av_packet_unref(packet_.get());
    }
}

void keep_quiet() {
    av_log_set_level(AV_LOG_QUIET);
}

}  // namespace qivo::codec::ffmpeg
