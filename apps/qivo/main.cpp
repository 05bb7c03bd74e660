// qivo: plays a movie file or a play list full screen, with its sound.
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/host/host_machine.h"
#include "shell/player.h"

namespace {

void print_usage() {
    std::printf(
        "Usage: qivo [MOVIE.QVO | PLAYLIST]\n"
        "Plays a movie file, or the movies of a play list one after another. Without a name it\n"
        "plays the demonstration that suits the machine's speed.\n"
        "\n"
        "Keys while playing:\n"
        "  Space          show or hide the control strip\n"
        "  Left, Right    move between the buttons (also Tab); Enter presses one\n"
        "  Up, Down       louder, softer\n"
        "  Esc            quit\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string_view> argument;
    if (argc > 1) {
        argument = argv[1];
        if (*argument == "-h" || *argument == "--help") {
            print_usage();
            return 0;
        }
        if (*argument == "--version") {
            std::printf("%s\n", qivo::PRODUCT_LINE);
            return 0;
        }
    }
    qivo::HostMachine host(qivo::program_directory());
    qivo::Player player(host.machine());
    return player.run(argument);
}
