// qvo: the movie toolkit. Each subcommand is a file of this directory.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "command.h"

namespace qvo {

namespace {

// Keeps the subcommands in a name-ordered table, which each command file fills through
// register_command during static initialisation. main hands argv[1]'s match the remaining
// arguments. The table is a function-local static so that it exists before any registration,
// whatever order the files initialise in. Registering a name again replaces the earlier entry.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

void print_usage(std::FILE* to) {
    std::fprintf(to, "Usage: qvo COMMAND ...\n");
    for (const auto& [name, command] : commands()) {
        std::fprintf(to, "  qvo %s\n", command.usage);
    }
}

}  // namespace

bool register_command(const Command& command) {
    commands()[command.name] = command;
    return true;
}

}  // namespace qvo

int main(int argc, char** argv) {
    // With no command, the usage goes to stderr with status 2; asking for help sends it to stdout
    // with status 0.
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        qvo::print_usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const auto found = qvo::commands().find(argv[1]);
    if (found == qvo::commands().end()) {
        std::fprintf(stderr, "qvo: unknown command '%s' (qvo --help lists the commands)\n",
                     argv[1]);
        return 2;
    }
    const qvo::Arguments arguments(argv + 2, argv + argc);
    return found->second.run(arguments);
}
