// qivo: plays a movie file or a play list full screen, with its sound.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/break_signals.h"
#include "platform/host/host_machine.h"
#include "platform/host/sdl_session.h"
#include "qivo/options.h"
#include "qivo/runs.h"
#include "shell/player.h"  // the product line

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const qivo::CommandLine line = qivo::parse_command_line(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "qivo: %s (qivo --help lists the options)\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(qivo::usage_text().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("%s\n", qivo::PRODUCT_LINE);
        return 0;
    }

    const qivo::Settings settings = qivo::settings_for(line, qivo::host_warning);
    if (!line.ignored.empty()) {
        std::string ignored;
        for (const std::string& argument : line.ignored) {
            ignored += " " + argument;
        }
        qivo::host_warning("only the first name is played; ignored:" + ignored);
    }

    // Ctrl+C, a closing terminal or a request to end: the run ends as Esc ends it, and the exit
    // status is what shells expect of a program that a signal ended.
    qivo::catch_break_signals();
    qivo::HostMachine host(qivo::program_directory(), qivo::host_options(settings));
    const int status = qivo::play_runs(host, line.name);
    if (const int signal = qivo::break_signal(); signal != 0) {
        return 128 + signal;
    }
    return status;
}
