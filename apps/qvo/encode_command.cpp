// qvo encode: PNG frames (and a sound file) into a movie.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "codec/audio_input.h"
#include "codec/encode_job.h"
#include "codec/png_input.h"
#include "codec/terminal_progress.h"
#include "command.h"

namespace qvo {

namespace {

constexpr const char* USAGE =
    "encode [options] FRAME.png... -o OUT.QVO\n"
    "      frames: PNG files in the order given, a directory of them, or a numbered pattern\n"
    "      (frame_%05d.png); all of one size, whole 8x8 blocks, at most 320x200\n"
    "      --audio FILE         sound track (any format libsndfile reads)\n"
    "      --adpcm              ADPCM-coded sound (half the bytes)\n"
    "      --fps N              frames per second (default 15)\n"
    "      --key-interval S     seconds between key frames (default 2; 0: scene changes only)\n"
    "      --half-width-keys    half-width key frames where every pixel pair is alike\n"
    "      --quality Q          truecolour only: 0..100, 100 codes the palette pictures exactly\n"
    "                           (default 90)\n"
    "      --dither             truecolour only: ordered dithering\n"
    "      --effort E           motion search effort 0..9 (default 3)";

bool parse_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qvo encode: %s\n", message.c_str());
    return 1;
}

// A command line that cannot be carried out as it stands: exit status 2.
int refuse(const std::string& problem) {
    std::fprintf(stderr, "qvo encode: %s (qvo encode --help lists the options)\n", problem.c_str());
    return 2;
}

int run_encode(const Arguments& arguments) {
    qivo::codec::EncodeJob job;
    std::vector<std::string> inputs;
    int effort = qivo::codec::DEFAULT_EFFORT;
    bool have_output = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&](double& number) {
            if (i + 1 >= arguments.size() || !parse_number(arguments[i + 1], number)) {
                return false;
            }
            ++i;
            return true;
        };
        double number = 0;
        if (a == "-o" || a == "--output") {
            if (i + 1 >= arguments.size()) {
                return refuse("-o needs the name of the movie to write");
            }
            job.output = arguments[++i];
            have_output = true;
        } else if (a == "--audio") {
            if (i + 1 >= arguments.size()) {
                return refuse("--audio needs a sound file");
            }
            job.audio = arguments[++i];
        } else if (a == "--adpcm") {
            job.settings.adpcm = true;
        } else if (a == "--fps") {
            if (!value(number) || number < 1 || number > 655) {
                return refuse("--fps needs a number from 1 to 655");
            }
            job.settings.frame_rate = static_cast<uint16_t>(std::lround(number * 100));
        } else if (a == "--key-interval") {
            if (!value(number) || number < 0 || number > 3600) {
                return refuse("--key-interval needs seconds from 0 to 3600");
            }
            job.settings.key_interval = number;
        } else if (a == "--half-width-keys") {
            job.settings.half_width_keys = true;
        } else if (a == "--quality") {
            if (!value(number) || number < 0 || number > 100) {
                return refuse("--quality needs a number from 0 to 100");
            }
            job.quality = static_cast<int>(number);
        } else if (a == "--dither") {
            job.dither = true;
        } else if (a == "--effort") {
            if (!value(number) || number < 0 || number > 9) {
                return refuse("--effort needs a number from 0 to 9");
            }
            effort = static_cast<int>(number);
        } else if (a == "-h" || a == "--help") {
            std::printf("Usage: qvo %s\n", USAGE);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option '" + a + "'");
        } else {
            inputs.push_back(a);
        }
    }
    if (!have_output || inputs.empty()) {
        return refuse("needs frames and -o OUT.QVO");
    }
    if (job.settings.adpcm && !job.audio) {
        return refuse("--adpcm codes the sound given by --audio; no --audio was given");
    }
    job.settings.block = qivo::codec::effort_settings(effort);

    try {
        job.frames = qivo::codec::list_frame_files(inputs);
        qivo::codec::TerminalProgress progress("encoding");
        const qivo::codec::EncodeReport report = qivo::codec::run_encode_job(
            job, [&](uint32_t done, uint32_t total) { progress.update(done, total); });
        progress.finish();
        for (const std::string& note : report.notes) {
            std::fprintf(stderr, "qvo encode: note: %s\n", note.c_str());
        }
        const auto& s = report.summary;
        std::printf("%s: %u frames (%u key), %llu bytes, %u bytes/s, read-ahead %u x %u bytes\n",
                    job.output.string().c_str(), s.frames, s.key_frames,
                    static_cast<unsigned long long>(s.file_bytes), s.data_rate, s.block_count,
                    s.block_size);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return 0;
}

const bool registered = register_command(
    {"encode", "encode [options] FRAME.png... -o OUT.QVO (--help: options)", run_encode});

}  // namespace

}  // namespace qvo
