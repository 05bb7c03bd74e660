/*
 * Decodes a file's sound with FFmpeg and lines it up with the window asked for, then rounds it to
 * the player's unsigned 8-bit samples. read_sound_track drives the decoder frame by frame into
 * MonoResampler, which turns every frame into mono floats at 22050 a second. MonoResampler
 * rebuilds its libswresample context whenever a frame's format, rate or channel layout changes,
 * and drains the old one first. to_player_samples then rounds to 8 bits, resampling first when its
 * input has another rate. The frame helpers cut that stream into one block per frame from a
 * running total.
 */
#include "codec/audio_input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "codec/ffmpeg_support.h"
#include "codec/png_input.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qivo::codec {

namespace {

// Mixes any sound down to one channel of float samples at 22050 a second, with libswresample.
class MonoResampler {
public:
    // Converts a decoded frame; the resampler is made (again) for the frame's own format.
    void add(const AVFrame& frame, std::vector<float>& out) {
        // A frame whose channel order is unspecified gets the default layout for its channel
        // count, so that the comparison and the resampler work on a real layout.
        AVChannelLayout layout;
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
            throw std::bad_alloc();
        }
        // The first frame, and any change of format, rate or layout, needs a new context; flushing
        // first keeps the samples the old one still holds back.
        if (!resampler_ || frame.format != format_ || frame.sample_rate != rate_ ||
            av_channel_layout_compare(&layout, &layout_) != 0) {
            flush(out);
            start(layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate);
        }
        // start() keeps its own copy in layout_, so this local copy is released.
        av_channel_layout_uninit(&layout);
        convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples, out);
    }

    // What the resampler still holds.
    void flush(std::vector<float>& out) {
        if (resampler_) {
            convert(nullptr, 0, out);
        }
    }

    ~MonoResampler() { av_channel_layout_uninit(&layout_); }

private:
    void start(AVChannelLayout& layout, AVSampleFormat format, int rate) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* made = nullptr;
        // The output side is fixed at one channel of float at SAMPLE_RATE; only the input side
        // follows the frame.
        if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_FLT, SAMPLE_RATE, &layout, format, rate,
                                0, nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            throw InputError("the sound cannot be converted from " +
                             std::string(av_get_sample_fmt_name(format)) + " at " +
                             std::to_string(rate) + " samples a second");
        }
        resampler_.reset(made);
        av_channel_layout_uninit(&layout_);
        av_channel_layout_copy(&layout_, &layout);
        format_ = format;
        rate_ = rate;
    }

    // Grows out by the room the resampler says it may fill, writes into that tail and trims it to
    // what came. With input, one call takes every sample. On a flush (null input, count 0) it
    // repeats until the resampler gives nothing more.
    void convert(const uint8_t** in, int count, std::vector<float>& out) {
        for (;;) {
            const int room = swr_get_out_samples(resampler_.get(), count);
            if (room <= 0) {
                return;
            }
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(room));
            uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
            const int got = swr_convert(resampler_.get(), planes, room, in, count);
            // Trimmed before the error check, so out never keeps unwritten room.
            out.resize(at + static_cast<size_t>(std::max(got, 0)));
            if (got < 0) {
                throw InputError("the sound cannot be converted: " + ffmpeg::error_text(got));
            }
            if (in != nullptr || got == 0) {
                return;
            }
        }
    }

    ffmpeg::Resampler resampler_;
    AVChannelLayout layout_{};
    // -1 and 0 match no decoded frame.
    int format_ = -1;
    int rate_ = 0;
};

double seconds(int64_t time, AVRational base) {
    return static_cast<double>(time) * av_q2d(base);
}

}  // namespace

std::optional<std::vector<uint8_t>> read_sound_track(const std::filesystem::path& path,
                                                     const SoundWindow& window) {
    ffmpeg::Input input = ffmpeg::open_input(path, "sound");
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        return std::nullopt;
    }
    const AVStream& audio = *input->streams[stream];
    ffmpeg::StreamDecoder decoder(path, *input, stream);
    // Without an origin the window counts from the stream's start time, or from 0 when the stream
    // gives none.
    const double origin = window.origin.value_or(
        audio.start_time != AV_NOPTS_VALUE ? seconds(audio.start_time, audio.time_base) : 0.0);
    const double from = origin + window.start;
    // The backward seek lands at or before `from`; an earlier landing is evened out by the skip
    // below.
    if (window.start > 0) {
        // Near the part asked for; the samples before it are dropped below.
        av_seek_frame(input.get(), stream, static_cast<int64_t>(from / av_q2d(audio.time_base)),
                      AVSEEK_FLAG_BACKWARD);
    }
    // The duration in samples, e.g. 2.5 s gives 55125; with none the loop runs to the end of the
    // stream.
    const size_t limit = window.duration
                             ? static_cast<size_t>(std::llround(*window.duration * SAMPLE_RATE))
                             : SIZE_MAX;

    MonoResampler resampler;
    std::vector<float> mono;
    bool placed = false;
    int64_t skip = 0;  // samples before the part asked for, still to drop
    // The last frame may overshoot the limit; the excess is cut after the flush.
    while (mono.size() < limit) {
        const AVFrame* decoded = decoder.next();
        if (decoded == nullptr) {
            break;
        }
        const AVFrame& frame = *decoded;
        if (!placed) {
            // The first frame places the track: silence where it starts late, samples dropped
            // where it starts early. Later frames follow on without a gap.
            placed = true;
            const int64_t time = frame.best_effort_timestamp;
            if (time != AV_NOPTS_VALUE) {
                // E.g. a first frame stamped 0.1 s after `from` gives offset 2205, so 2205 silent
                // samples come first; one stamped 0.1 s before gives a skip of 2205.
                const int64_t offset =
                    std::llround((seconds(time, audio.time_base) - from) * SAMPLE_RATE);
                if (offset > 0) {
                    mono.assign(static_cast<size_t>(offset), 0.0f);
                } else {
                    skip = -offset;
                }
            }
        }
        resampler.add(frame, mono);
        // A skip longer than one frame's output is drained over the following frames.
        if (skip > 0) {
            const int64_t dropped = std::min<int64_t>(skip, static_cast<int64_t>(mono.size()));
            mono.erase(mono.begin(), mono.begin() + dropped);
            skip -= dropped;
        }
    }
    resampler.flush(mono);
    if (mono.size() > limit) {
        mono.resize(limit);
    }
    return to_player_samples(mono, SAMPLE_RATE);
}

std::vector<uint8_t> read_sound_file(const std::filesystem::path& path) {
    std::optional<std::vector<uint8_t>> samples = read_sound_track(path, SoundWindow{});
    // A default window asks for the whole track, so nothing back means the file has no audio
    // stream.
    if (!samples) {
        throw InputError(path.string() + ": no sound in it");
    }
    return std::move(*samples);
}

std::vector<uint8_t> to_player_samples(std::span<const float> samples, int rate) {
    std::vector<float> resampled;
    // Samples already at 22050, or none at all, are only copied.
    if (rate == SAMPLE_RATE || samples.empty()) {
        resampled.assign(samples.begin(), samples.end());
    } else {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* made = nullptr;
        if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_FLT, SAMPLE_RATE, &mono,
                                AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            throw InputError("the sound cannot be resampled from " + std::to_string(rate) +
                             " samples a second");
        }
        ffmpeg::Resampler resampler(made);
        // swr_get_out_samples gives an upper bound, and the result is trimmed to what swr_convert
        // wrote.
        resampled.resize(
            static_cast<size_t>(swr_get_out_samples(made, static_cast<int>(samples.size()))));
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
        const int got = swr_convert(made, out, static_cast<int>(resampled.size()), in,
                                    static_cast<int>(samples.size()));
        if (got < 0) {
            throw InputError("resampling the sound failed: " + ffmpeg::error_text(got));
        }
        resampled.resize(static_cast<size_t>(got));
        // The resampler's own delay: what it holds back comes out at the end.
        std::vector<float> tail(static_cast<size_t>(swr_get_out_samples(made, 0)) + 1);
        out[0] = reinterpret_cast<uint8_t*>(tail.data());
        const int rest = swr_convert(made, out, static_cast<int>(tail.size()), nullptr, 0);
        if (rest > 0) {
            resampled.insert(resampled.end(), tail.begin(), tail.begin() + rest);
        }
    }
    std::vector<uint8_t> out(resampled.size());
    for (size_t i = 0; i < resampled.size(); ++i) {
        // Maps -1..1 onto 0..256 around 128: 0.5 gives 192, -1 gives 0, and 1 gives 256, which is
        // clamped to 255.
        const long v = std::lround(static_cast<double>(resampled[i]) * 128.0 + 128.0);
        out[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
    }
    return out;
}

uint64_t frame_sample_start(uint64_t frame, uint32_t frame_rate) {
    // frame_rate is in hundredths, so at 1500 (15 a second) frame 2 starts at 2 * 2205000 / 1500 =
    // 2940; the division rounds down.
    return frame * SAMPLE_RATE * 100 / frame_rate;
}

uint32_t frame_sample_count(uint64_t frame, uint32_t frame_rate) {
    // The difference of two floored running totals, so the rounding of one frame never adds up
    // over later frames.
    return static_cast<uint32_t>(frame_sample_start(frame + 1, frame_rate) -
                                 frame_sample_start(frame, frame_rate));
}

uint32_t min_frame_rate_with_sound() {
    // The longest block is the rounded-up share of 22050 * 100 / frame_rate samples.
    uint32_t rate = 1;
    // Steps up until the rounded-up block fits: 551 gives (2205000 + 550) / 551 = 4002, which is
    // too many, and 552 gives 3995, so 552 is returned.
    while ((SAMPLE_RATE * 100 + rate - 1) / rate > MAX_FRAME_SAMPLES) {
        ++rate;
    }
    return rate;
}

}  // namespace qivo::codec
