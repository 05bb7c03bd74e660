// The subcommands of qvo. Each lives in its own file and registers itself here.
#pragma once

#include <string>
#include <vector>

namespace qvo {

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;  // one line: "info MOVIE [--json] [--stats]"
    int (*run)(const Arguments& arguments);
};

// Registers a command; call from a static initialiser of the command's file.
bool register_command(const Command& command);

}  // namespace qvo
