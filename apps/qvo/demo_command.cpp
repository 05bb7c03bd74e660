// qvo demo DIR: writes the demonstration set, made entirely in code.
#include <cstdio>
#include <exception>
#include <string>

#include "codec/demo_set.h"
#include "command.h"

namespace qvo {

namespace {

// Exactly one argument, which must not begin with '-', so that an option such as --help is not
// taken for a directory. Each written file gets one line; the frame figures appear only for files
// with frames. A failure from write_demo_set gives status 1, a usage error 2.
int run_demo(const Arguments& arguments) {
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-') {
        std::fprintf(stderr, "qvo demo: one directory is needed. Usage: qvo demo DIR\n");
        return 2;
    }
    try {
        for (const qivo::codec::DemoFile& file : qivo::codec::write_demo_set(arguments[0])) {
            std::printf("%-12s %8llu bytes", file.name.c_str(),
                        static_cast<unsigned long long>(file.bytes));
            if (file.summary.frames > 0) {
                std::printf("  %u frames, %u key, %u bytes/s", file.summary.frames,
                            file.summary.key_frames, file.summary.data_rate);
            }
            std::printf("\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qvo demo: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Runs during static initialisation; the bool exists only so the call has somewhere to go.
const bool registered = register_command(
    {"demo", "demo DIR (the demonstration movies, test movies, play list and vcr.pcx)", run_demo});

}  // namespace

}  // namespace qvo
