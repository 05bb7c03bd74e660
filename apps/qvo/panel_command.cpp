// qvo panel OUT.pcx: writes the control strip's picture, which the player reads as vcr.pcx from
// its current directory.
#include <cstdio>
#include <string>

#include "codec/panel_image.h"
#include "command.h"

namespace qvo {

namespace {

int run_panel(const Arguments& arguments) {
    if (arguments.size() != 1) {
        std::fprintf(stderr, "qvo panel: one file name is needed. Usage: qvo panel OUT.pcx\n");
        return 2;
    }
    std::string error;
    if (!qivo::codec::write_panel_pcx(arguments[0], error)) {
        std::fprintf(stderr, "qvo panel: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const bool registered = register_command({"panel", "panel OUT.pcx", run_panel});

}  // namespace

}  // namespace qvo
