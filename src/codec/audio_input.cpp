#include "codec/audio_input.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "codec/png_input.h"

namespace qivo::codec {

namespace {

// libsndfile's texts end in a full stop; the tools' messages do not.
std::string sound_library_reason(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace

std::vector<uint8_t> read_sound_file(const std::filesystem::path& path) {
    // The file is opened here and handed over as a descriptor: given a name, libsndfile answers
    // every failure to recognise it as "File does not exist" and guesses a format from the
    // name's extension, whose decoder then writes its own complaints to standard error. From a
    // descriptor the format is judged by the contents alone, and a file that cannot be opened
    // is refused with the system's reason.
    const auto refuse = [&path](const std::string& why) {
        return InputError(path.string() + ": cannot read the sound: " + why);
    };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw refuse(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw refuse("not a regular file");
    }
    SF_INFO info{};
    // libsndfile closes the descriptor with the file, also when it refuses it.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(
        sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE), sf_close);
    if (!file) {
        throw refuse(sound_library_reason(nullptr));
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        throw InputError(path.string() + ": the sound file names no channels or no rate");
    }
    constexpr sf_count_t CHUNK = 8192;
    std::vector<float> interleaved(static_cast<size_t>(CHUNK) * info.channels);
    std::vector<float> mono;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), CHUNK);
        if (got <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) {
                sum += interleaved[static_cast<size_t>(i) * info.channels + c];
            }
            mono.push_back(sum / static_cast<float>(info.channels));
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throw InputError(path.string() + ": " + sound_library_reason(file.get()));
    }
    return to_player_samples(mono, info.samplerate);
}

std::vector<uint8_t> to_player_samples(std::span<const float> samples, int rate) {
    std::vector<float> resampled;
    if (rate == SAMPLE_RATE || samples.empty()) {
        resampled.assign(samples.begin(), samples.end());
    } else {
        const double ratio = static_cast<double>(SAMPLE_RATE) / rate;
        resampled.resize(
            static_cast<size_t>(std::ceil(static_cast<double>(samples.size()) * ratio)) + 16);
        SRC_DATA data{};
        data.data_in = samples.data();
        data.input_frames = static_cast<long>(samples.size());
        data.data_out = resampled.data();
        data.output_frames = static_cast<long>(resampled.size());
        data.src_ratio = ratio;
        const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
        if (error != 0) {
            throw InputError(std::string("resampling the sound failed: ") + src_strerror(error));
        }
        resampled.resize(static_cast<size_t>(data.output_frames_gen));
    }
    std::vector<uint8_t> out(resampled.size());
    for (size_t i = 0; i < resampled.size(); ++i) {
        const long v = std::lround(static_cast<double>(resampled[i]) * 128.0 + 128.0);
        out[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
    }
    return out;
}

uint64_t frame_sample_start(uint64_t frame, uint32_t frame_rate) {
    return frame * SAMPLE_RATE * 100 / frame_rate;
}

uint32_t frame_sample_count(uint64_t frame, uint32_t frame_rate) {
    return static_cast<uint32_t>(frame_sample_start(frame + 1, frame_rate) -
                                 frame_sample_start(frame, frame_rate));
}

uint32_t min_frame_rate_with_sound() {
    // The longest block is the rounded-up share of 22050 * 100 / frame_rate samples.
    uint32_t rate = 1;
    while ((SAMPLE_RATE * 100 + rate - 1) / rate > MAX_FRAME_SAMPLES) {
        ++rate;
    }
    return rate;
}

}  // namespace qivo::codec
