// kv3setup: writes the QIVO player's configuration file. The player runs it as "KV3SETUP <class>"
// after its speed test; it can also be run by hand to change the settings.

#include <iostream>
#include <string_view>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/host/posix_files.h"
#include "platform/terminal.h"
#include "shell/setup_program.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    qivo::PosixFiles files(qivo::DosNames::from_environment(), {});
    const qivo::SetupIo io{std::cin, std::cout, std::cerr, qivo::stdin_is_terminal()};
    return qivo::run_setup(args, files, io);
}
