#include "qivo/runs.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/host/break_signals.h"
#include "platform/host/sdl_session.h"
#include "shell/player.h"

namespace qivo {

int play_runs(HostMachine& host, std::optional<std::string> name) {
    for (;;) {
        int status = 0;
        {
            Player player(host.machine());
            status = player.run(name ? std::optional<std::string_view>(*name) : std::nullopt);
        }
        // A break signal ends the program, whatever was dropped before it came.
        const std::optional<std::filesystem::path> dropped = host.next_dropped_run();
        if (!dropped || break_signal() != 0) {
            return status;
        }
        name = dropped->string();
        if (names_single_movie(*name)) {
            continue;  // as if named on the command line
        }
        // A play list is read from its own folder, so that its names are found beside it, as
        // its author meant, wherever qivo was started.
        std::error_code error;
        std::filesystem::current_path(dropped->parent_path(), error);
        if (error) {
            host_warning("cannot play " + dropped->string() + ": " + error.message());
            return status;
        }
        name = dropped->filename().string();
    }
}

}  // namespace qivo
