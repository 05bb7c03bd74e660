// qvo encode: a video file, or PNG frames (and a sound file), into a movie.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "codec/audio_input.h"
#include "codec/encode_job.h"
#include "codec/picture_source.h"
#include "codec/png_input.h"
#include "codec/terminal_progress.h"
#include "command.h"

namespace qvo {

namespace {

// Printed after "Usage: qvo ", so the first line has no "qvo", and the later lines are indented to
// sit under it.
constexpr const char* USAGE =
    "encode [options] VIDEO -o OUT.QVO\n"
    "       qvo encode [options] FRAME.png... -o OUT.QVO\n"
    "      VIDEO: any video file FFmpeg reads; its pictures are scaled to the 4:3 screen whole, "
    "in\n"
    "      a picture of whole 8x8 blocks that the player centres (16:9 gives 320x152), and its\n"
    "      own sound is used\n"
    "      frames: PNG files in the order given, a directory of them, or a numbered pattern\n"
    "      (frame_%05d.png); all of one size, whole 8x8 blocks, at most 320x200\n"
    "      --crop               video: fill the whole 320x200 screen, cutting the edges\n"
    "      --size WxH           video: a picture of this size (whole blocks), the middle kept\n"
    "      --start S            video: from S seconds in\n"
    "      --duration S         video: S seconds of it\n"
    "      --no-audio           video: no sound\n"
    "      --audio FILE         sound track (any file FFmpeg reads), in place of the video's\n"
    "      --adpcm              ADPCM-coded sound (half the bytes)\n"
    "      --fps N              frames per second (default 15)\n"
    "      --rate R             the drive the movie is made for: single (150000 bytes/s, a\n"
    "                           single-speed CD drive), double (300000, the default) or bytes\n"
    "                           a second. The movie never asks more of the drive than that, so\n"
    "                           it plays without a stall; within it the pictures come as near to\n"
    "                           the frames as the encoder can bring them\n"
    "      --quality Q          0..100 (default 95): how near is near enough. Where the rate\n"
    "                           would allow more, the encoder stops at this quality and the\n"
    "                           movie is smaller; 100 spends every byte the rate allows\n"
    "      --lossless           keep indexed frames exactly as they are, with their own\n"
    "                           palettes, at whatever rate that takes; the movie's header says\n"
    "                           the drive it needs (no --rate, no --quality)\n"
    "      --key-interval S     key frames are whole pictures with their own colours, where\n"
    "                           playing can start and seek to; at most S seconds apart (default\n"
    "                           2; 0: only where the scene changes). A key frame costs many\n"
    "                           times an ordinary one, so one may come a little late, when the\n"
    "                           rate can pay for it. Fast forward, rewind and seeking step from\n"
    "                           key frame to key frame; a longer interval makes those steps\n"
    "                           coarser and leaves more bytes for the pictures between them,\n"
    "                           which busy pictures at --rate single can use (4 is a good choice\n"
    "                           there for detailed, moving scenes)\n"
    "      --half-width-keys    key frames of half width always, each pixel shown twice: half\n"
    "                           the bytes (by default only where they cost less for the same\n"
    "                           picture)\n"
    "      --dither             ordered dithering where it brings the colours nearer\n"
    "      --effort E           how hard to look for moving parts, 0..9 (default 3): higher is\n"
    "                           slower, and a little better at the same rate. From 5 each key\n"
    "                           frame's width is chosen by coding the frames around it both\n"
    "                           ways (two to three times the time)";

// The end must reach the terminator, so "15fps" is refused; isfinite refuses the "inf" and "nan"
// that strtod would accept.
bool parse_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

// Named speeds first; otherwise the range is checked before rounding, so "150000.4" gives 150000,
// and 999 is refused.
bool parse_rate(const std::string& text, uint32_t& rate) {
    if (text == "single") {
        rate = qivo::codec::SINGLE_SPEED_RATE;
        return true;
    }
    if (text == "double") {
        rate = qivo::codec::DOUBLE_SPEED_RATE;
        return true;
    }
    double value = 0;
    if (!parse_number(text, value) || value < 1000 || value > 10'000'000) {
        return false;
    }
    rate = static_cast<uint32_t>(std::lround(value));
    return true;
}

// For failures while encoding, status 1, unlike refuse's 2 for the command line.
int fail(const std::string& message) {
    std::fprintf(stderr, "qvo encode: %s\n", message.c_str());
    return 1;
}

// A command line that cannot be carried out as it stands: exit status 2.
int refuse(const std::string& problem) {
    std::fprintf(stderr, "qvo encode: %s (qvo encode --help lists the options)\n", problem.c_str());
    return 2;
}

// "WxH" of a picture the player can show.
bool parse_size(const std::string& text, uint16_t& width, uint16_t& height) {
    unsigned w = 0;
    unsigned h = 0;
    char end = 0;
    // The trailing %c makes sscanf return 3 when anything follows the height, so "320x152px" is
    // refused, as is "320x" (1).
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &end) != 2) {
        return false;
    }
    // Clamping before the cast keeps a huge side from wrapping into a valid one: 65856 would
    // otherwise become 320.
    width = static_cast<uint16_t>(std::min(w, 65535u));
    height = static_cast<uint16_t>(std::min(h, 65535u));
    return qivo::codec::picture_size_problem(width, height).empty();
}

// Options are read in one pass into the job and the flags, whatever their order; the checks that
// need several options wait until after the loop, then the job runs. have_rate and have_quality
// record that an option was given, which the job's default values cannot show.
int run_encode(const Arguments& arguments) {
    qivo::codec::EncodeJob job;
    std::vector<std::string> inputs;
    int effort = qivo::codec::DEFAULT_EFFORT;
    bool have_output = false;
    bool have_rate = false;
    bool have_quality = false;
    bool lossless = false;
    bool video_only = false;  // an option that only a video input takes was given
    bool fit_given = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Consumes the next argument only when it parses as a finite number.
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
        } else if (a == "--no-audio") {
            job.video_sound = false;
            video_only = true;
        } else if (a == "--crop" || a == "--size") {
            if (fit_given) {
                return refuse("--crop and --size choose the picture each; give one");
            }
            // --crop sets CROP; --size then replaces it with SIZE once its WxH is read into the
            // job.
            fit_given = video_only = true;
            job.video_options.fit = qivo::codec::PictureFit::CROP;
            if (a == "--size") {
                if (i + 1 >= arguments.size() ||
                    !parse_size(arguments[i + 1], job.video_options.width,
                                job.video_options.height)) {
                    return refuse(
                        "--size needs WxH in whole 8x8 blocks, at most 320x200 (say 320x152)");
                }
                ++i;
                job.video_options.fit = qivo::codec::PictureFit::SIZE;
            }
        } else if (a == "--start" || a == "--duration") {
            // The start may be 0; a duration must be more than 0.
            if (!value(number) || number < 0 || (a == "--duration" && number <= 0)) {
                return refuse(a + " needs seconds");
            }
            video_only = true;
            if (a == "--start") {
                job.video_options.start = number;
            } else {
                job.video_options.duration = number;
            }
        } else if (a == "--adpcm") {
            job.settings.adpcm = true;
        } else if (a == "--fps") {
            if (!value(number) || number < 1 || number > 655) {
                return refuse("--fps needs a number from 1 to 655");
            }
            // Stored in hundredths: 15 becomes 1500 and 29.97 becomes 2997; the 655 limit keeps
            // 65500 within uint16_t.
            job.settings.frame_rate = static_cast<uint16_t>(std::lround(number * 100));
        } else if (a == "--key-interval") {
            if (!value(number) || number < 0 || number > 3600) {
                return refuse("--key-interval needs seconds from 0 to 3600");
            }
            job.settings.key_interval = number;
        } else if (a == "--half-width-keys") {
            job.settings.key_width = qivo::codec::KeyWidth::HALF;
        } else if (a == "--rate") {
            // parse_rate writes straight into the job's rate.
            if (i + 1 >= arguments.size() ||
                !parse_rate(arguments[i + 1], job.settings.data_rate)) {
                return refuse(
                    "--rate needs single, double or bytes a second from 1000 to 10000000");
            }
            ++i;
            have_rate = true;
        } else if (a == "--lossless") {
            lossless = true;
        } else if (a == "--quality") {
            if (!value(number) || number < 0 || number > 100) {
                return refuse("--quality needs a number from 0 to 100");
            }
            // The fraction is dropped: 95.9 becomes 95.
            job.quality = static_cast<int>(number);
            have_quality = true;
        } else if (a == "--dither") {
            job.dither = true;
        } else if (a == "--effort") {
            if (!value(number) || number < 0 || number > 9) {
                return refuse("--effort needs a number from 0 to 9");
            }
            // Kept apart and applied after the loop by set_effort.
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
        return refuse("needs a video or frames, and -o OUT.QVO");
    }
    // Decided from all the inputs together, after the options, so that video-only options can be
    // checked.
    const bool video = qivo::codec::names_a_video(inputs);
    if (video_only && !video) {
        return refuse("--crop, --size, --start, --duration and --no-audio are for a video input");
    }
    if (job.audio && !job.video_sound) {
        return refuse("--audio and --no-audio contradict each other");
    }
    // ADPCM needs some sound: --audio, or a video keeping its own; PNG frames without --audio are
    // refused.
    if (job.settings.adpcm && !job.audio && !(video && job.video_sound)) {
        return refuse("--adpcm codes the sound given by --audio; no --audio was given");
    }
    // With both given, the message names --rate.
    if (lossless && (have_rate || have_quality)) {
        return refuse(
            std::string("--lossless keeps the pictures exact at whatever rate that takes; "
                        "it goes with neither ") +
            (have_rate ? "--rate" : "--quality"));
    }
    if (lossless) {
        // Replaces the default rate the job started with; the check above ensures no --rate given
        // by the user is overwritten.
        job.settings.data_rate = 0;
    }
    qivo::codec::set_effort(job.settings, effort);

    // Listing the frames can throw too, so it sits in the try and fails with status 1.
    try {
        if (video) {
            job.video = inputs[0];
        } else {
            job.frames = qivo::codec::list_frame_files(inputs);
        }
        qivo::codec::TerminalProgress progress("encoding");
        const qivo::codec::EncodeReport report = qivo::codec::run_encode_job(
            job, [&](uint32_t done, uint32_t total) { progress.update(done, total); });
        progress.finish();
        // Notes go to stderr, so stdout carries only the summary line.
        for (const std::string& note : report.notes) {
            std::fprintf(stderr, "qvo encode: note: %s\n", note.c_str());
        }
        std::printf("%s: %s\n", job.output.string().c_str(),
                    qivo::codec::report_line(report.summary).c_str());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return 0;
}

// Registered during static initialisation, as run_demo is.
const bool registered = register_command(
    {"encode", "encode [options] VIDEO|FRAME.png... -o OUT.QVO (--help: options)", run_encode});

}  // namespace

}  // namespace qvo
