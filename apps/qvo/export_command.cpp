// qvo export: a movie's frames as the player shows them and its sound as the player plays it,
// played through the player's own reader, presentation and audio stream on the tools' headless
// machine, so that the export runs as fast as the decoding does; into a folder of pictures, or a
// video file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/movie_walk.h"
#include "codec/png_export.h"
#include "codec/terminal_progress.h"
#include "codec/video_export.h"
#include "command.h"
#include "platform/sim/headless_machine.h"

namespace qvo {

namespace {

namespace fs = std::filesystem;

// Carries out `qvo export`: reads the options, opens the movie through MovieWalk on a
// HeadlessMachine, picks a sink by OUT's extension and lets export_walk push every frame into it
// while a progress line counts along. A name that video_format_of recognises gets a VideoExport
// with the chosen scale; any other name is taken as a folder for PngExport. The exit status is 2
// for a command line that cannot be used, 1 when opening, writing or walking fails, and 0
// otherwise, even when the file holds fewer frames than it announces.
constexpr const char* USAGE =
    "export [--scale N] MOVIE OUT\n"
    "      OUT a folder: every frame as an indexed PNG (frame_00000.png, ...) and the sound as\n"
    "          audio.wav\n"
    "      OUT.mkv:  FFV1 and FLAC, every picture and sample exact (for keeping)\n"
    "      OUT.mp4:  H.264 and AAC; OUT.webm: VP9 and Opus (for sharing: browsers play them)\n"
    "      OUT.gif:  the pictures, each palette exact\n"
    "      --scale N  video files: each pixel enlarged to N x N (1 to 8; by default 4 for\n"
    "                 .mp4 and .webm, 1 for .mkv and .gif)\n"
    "      Pictures keep the 4:3 screen's shape; each is shown when its sound starts.";

// A command line that cannot be carried out as it stands: exit status 2.
int refuse(const std::string& problem) {
    std::fprintf(stderr, "qvo export: %s (qvo export --help tells more)\n", problem.c_str());
    return 2;
}

int run_export(const Arguments& arguments) {
    std::vector<std::string> names;
    // 0 stands for "no --scale given" and is passed to VideoExport as it is; a folder refuses any
    // other value.
    int scale = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            std::printf("Usage: qvo %s\n", USAGE);
            return 0;
        }
        if (argument == "--scale") {
            char* end = nullptr;
            const long value =
                i + 1 < arguments.size() ? std::strtol(arguments[i + 1].c_str(), &end, 10) : 0;
            // end stays null when --scale is the last argument. Otherwise end must reach the end
            // of the next argument: "4x" stops at the x, and "" reads as 0. Both are refused, as
            // is any value above MAX_SCALE.
            if (end == nullptr || *end != '\0' || value < 1 || value > qivo::codec::MAX_SCALE) {
                return refuse("--scale needs a whole number from 1 to 8");
            }
            scale = static_cast<int>(value);
            // Steps over the value so that it is not also taken as a name.
            ++i;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return refuse("unknown option '" + argument + "'");
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() != 2 || names[0].empty() || names[1].empty()) {
        std::fprintf(stderr,
                     "qvo export: one movie and one place to put it are needed. "
                     "Usage: qvo export [--scale N] MOVIE OUTDIR|OUT.mkv|.mp4|.webm|.gif\n");
        return 2;
    }
    const std::string& movie = names[0];
    const fs::path out = names[1];
    // No video format means OUT is treated as a folder of pictures.
    const std::optional<qivo::codec::VideoFormat> format = qivo::codec::video_format_of(out);
    if (scale != 0 && !format) {
        return refuse("--scale is for video files (.mkv, .mp4, .webm, .gif)");
    }

    qivo::HeadlessMachine host;
    qivo::codec::MovieWalk walk(host.machine());
    if (!walk.open(movie)) {
        std::fprintf(stderr, "qvo export: %s\n", describe_failure(walk).c_str());
        return 1;
    }
    // Read before the walk so that a file which ends early can be told apart at the end; that case
    // only warns and still exits 0.
    const uint32_t announced = walk.frame_count();
    // Anything thrown while the sink is made or the walk runs ends with status 1.
    try {
        std::unique_ptr<qivo::codec::FrameSink> sink;
        if (format) {
            sink = std::make_unique<qivo::codec::VideoExport>(out, *format, walk, scale);
        } else {
            sink = std::make_unique<qivo::codec::PngExport>(out, walk);
        }
        // Progress only for long movies, and only on a terminal.
        qivo::codec::TerminalProgress progress(
            "qvo export", announced >= 100 && qivo::codec::TerminalProgress::stderr_is_terminal());
        const bool whole = qivo::codec::export_walk(
            walk, *sink, [&](uint32_t done) { progress.update(done, announced); });
        progress.finish();
        if (!whole) {
            std::fprintf(stderr, "qvo export: %s, after %u frames\n",
                         describe_failure(walk).c_str(), walk.frames_walked());
            return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qvo export: %s\n", failure.what());
        return 1;
    }
    const uint32_t exported = walk.frames_walked();
    if (exported < announced) {
        std::fprintf(stderr, "qvo export: %s: the file ends after %u of its %u frames\n",
                     movie.c_str(), exported, announced);
    }
    std::printf("%u frames of %ux%u written to %s\n", exported, walk.layout().width,
                walk.layout().height, out.c_str());
    return 0;
}

// Runs during static initialisation and puts the command into main's table; the value itself is
// never read.
const bool registered = register_command(
    {"export", "export [--scale N] MOVIE OUTDIR|OUT.mkv|.mp4|.webm|.gif (--help: more)",
     run_export});

}  // namespace

}  // namespace qvo
