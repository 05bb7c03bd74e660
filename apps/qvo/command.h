// The subcommands of qvo. Each lives in its own file and registers itself here.
#pragma once

#include <string>
#include <vector>

#include "base/error_record.h"
#include "codec/movie_walk.h"

namespace qvo {

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;  // one line: "info MOVIE [--json] [--stats]"
    int (*run)(const Arguments& arguments);
};

// Registers a command; call from a static initialiser of the command's file.
bool register_command(const Command& command);

// A failure that the player's own code recorded, worded for one line of a tool's message: the
// file, the player's text for it and the reason ("A.QVO: open error video (No such file or
// directory)"). The record is to be quiet, so that this is the only line.
inline std::string describe_failure(const qivo::ErrorRecord& errors) {
    std::string line = errors.failed_what() + ": " + qivo::error_text(errors.code());
    if (!errors.failed_why().empty()) {
        line += " (" + errors.failed_why() + ")";
    }
    return line;
}

// The same for a walk over a movie, which may also fail for want of a sound device.
inline std::string describe_failure(const qivo::codec::MovieWalk& walk) {
    return walk.error() != qivo::ERR_NONE ? describe_failure(walk.errors())
                                          : walk.movie_name() + ": " + walk.error_message();
}

}  // namespace qvo
