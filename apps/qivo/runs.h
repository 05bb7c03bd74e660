// The runs of the player in one qivo process: the one the command line asked for and then, for
// as long as the user drops a movie or play list on the window while a run plays, a new run
// with the dropped one, on the same machine and in the same window. A dropped movie plays as if
// it were named on the command line; a dropped play list is read in its own folder, which
// becomes the current one.
#pragma once

#include <optional>
#include <string>

#include "platform/host/host_machine.h"

namespace qivo {

// Returns the exit status of the last run.
int play_runs(HostMachine& host, std::optional<std::string> name);

}  // namespace qivo
