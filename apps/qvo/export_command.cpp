// qvo export: a movie's frames as the player shows them and its sound as the player plays it,
// played through the player's own reader, presentation and audio stream on the tools' headless
// machine, so that the export runs as fast as the decoding does.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/movie_walk.h"
#include "codec/png_export.h"
#include "codec/terminal_progress.h"
#include "command.h"
#include "platform/sim/headless_machine.h"

namespace qvo {

namespace {

namespace fs = std::filesystem;

int run_export(const Arguments& arguments) {
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "qvo export: unknown option '%s'\n", argument.c_str());
            return 2;
        }
        names.push_back(argument);
    }
    if (names.size() != 2 || names[0].empty() || names[1].empty()) {
        std::fprintf(stderr,
                     "qvo export: one movie and one directory are needed. "
                     "Usage: qvo export MOVIE OUTDIR\n");
        return 2;
    }
    const std::string& movie = names[0];
    const fs::path out_dir = names[1];

    qivo::HeadlessMachine host;
    qivo::codec::MovieWalk walk(host.machine());
    if (!walk.open(movie)) {
        std::fprintf(stderr, "qvo export: %s\n", describe_failure(walk).c_str());
        return 1;
    }
    const uint32_t announced = walk.frame_count();
    try {
        qivo::codec::PngExport sink(out_dir, walk);
        // Progress only for long movies, and only on a terminal.
        qivo::codec::TerminalProgress progress(
            "qvo export", announced >= 100 && qivo::codec::TerminalProgress::stderr_is_terminal());
        const bool whole = qivo::codec::export_walk(
            walk, sink, [&](uint32_t done) { progress.update(done, announced); });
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
                walk.layout().height, out_dir.c_str());
    return 0;
}

const bool registered = register_command({"export", "export MOVIE OUTDIR", run_export});

}  // namespace

}  // namespace qvo
