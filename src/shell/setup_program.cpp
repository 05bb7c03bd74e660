#include "shell/setup_program.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/files.h"
#include "platform/stream_console.h"
#include "player/pcx.h"
#include "shell/config.h"

namespace qivo {

namespace {

// The file is written under this name first and then renamed, so that a failed write never
// leaves a cut line where the player would read it, nor destroys a file that was there.
constexpr const char* CONFIG_NEW_NAME = "C:\\KIVRA3.NEW";

constexpr const char* USAGE_LINE = "Usage: kv3setup CLASS (1, 2 or 3; kv3setup --help says more)";

constexpr const char* USAGE =
    "Usage: kv3setup CLASS\n"
    "Writes the QIVO player's configuration file C:\\KIVRA3.INI with speed class CLASS:\n"
    "  1  slow machine: the SLOW demonstration\n"
    "  2  plays single-speed movies: the SINGLE demonstration\n"
    "  3  plays double-speed movies: the DOUBLE demonstration\n"
    "The player runs it after its speed test when the file is missing. When standard input is\n"
    "a terminal it asks for the directory that snapshots go to; otherwise it writes the\n"
    "settings without asking. Drive C is the directory $QIVO_DRIVE_C, else\n"
    "$XDG_DATA_HOME/qivo/c (~/.local/share/qivo/c).\n";

std::optional<uint16_t> parse_class(std::string_view arg) {
    if (arg.size() != 1 || arg[0] < '1' || arg[0] > '3') {
        return std::nullopt;
    }
    return static_cast<uint16_t>(arg[0] - '0');
}

const char* class_meaning(uint16_t speed_class) {
    switch (speed_class) {
        case 1:
            return "slow machine";
        case 2:
            return "plays single-speed movies";
        default:
            return "plays double-speed movies";
    }
}

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Whether snapshots can go to `dir`: it is a directory, or the user had it made. Nothing when
// the input ended at the question.
std::optional<bool> check_snapshot_dir(const std::string& dir, Files& files, const SetupIo& io) {
    switch (files.file_kind(dir)) {
        case FileKind::DIRECTORY:
            return true;
        case FileKind::REGULAR:
            io.out << "  Not used: " << dir << " is a file, not a directory.\n";
            return false;
        case FileKind::OTHER:
            io.out << "  Not used: " << dir << " is not a directory.\n";
            return false;
        case FileKind::MISSING:
            break;
    }
    const bool has_drive = dir.size() >= 2 && dir[1] == ':';
    if (has_drive && files.file_kind(dir.substr(0, 2)) != FileKind::DIRECTORY) {
        io.out << "  Not used: there is no drive " << dir.substr(0, 2) << " on this machine.\n";
        return false;
    }
    io.out << "  " << dir << " does not exist. Make it? [Y/n]: " << std::flush;
    std::string answer;
    if (!std::getline(io.in, answer)) {
        io.out << "\n";
        return std::nullopt;
    }
    answer = trim(answer);
    if (!answer.empty() && answer[0] != 'y' && answer[0] != 'Y') {
        return false;
    }
    if (!files.make_directory(dir)) {
        io.out << "  Not made: " << files.last_error() << "\n";
        return false;
    }
    return true;
}

// Asks until the user gives a directory that snapshots can be written to, or the input ends.
std::optional<std::string> ask_snapshot_dir(PlayerConfig config, Files& files, const SetupIo& io) {
    const std::string offered(config.snapshot_directory());
    for (;;) {
        io.out << "Snapshot directory [" << offered << "]: " << std::flush;
        std::string answer;
        if (!std::getline(io.in, answer)) {
            io.out << "\n";
            return std::nullopt;
        }
        std::string dir = trim(answer);
        // Snapshot names are the directory followed directly by the file name, so a directory
        // typed without its closing separator gets one.
        dir = dir.empty() ? offered : with_closing_separator(dir);
        std::string why;
        if (!config.set_snapshot_dir(dir) || !format_config(config, &why)) {
            io.out << "  Not used: " << (why.empty() ? "too long" : why) << "\n";
            continue;
        }
        const std::optional<bool> usable = check_snapshot_dir(dir, files, io);
        if (!usable) {
            return std::nullopt;
        }
        if (*usable) {
            return dir;
        }
    }
}

bool write_config(const std::string& line, Files& files, const SetupIo& io) {
    // The step that failed names the file it failed on: a leftover of an earlier run under
    // the new name is then found where the message says.
    const auto fail = [&](const std::string& step, const std::string& why) {
        io.err << "kv3setup: cannot write " << CONFIG_FILE_NAME << ": " << step << ": " << why
               << "\n";
        return false;
    };
    const FileHandle file = files.create(CONFIG_NEW_NAME);
    if (file == NO_FILE) {
        return fail(CONFIG_NEW_NAME, files.last_error());
    }
    const int32_t put = files.write(file, line.data(), static_cast<uint32_t>(line.size()));
    const std::string write_error = files.last_error();
    files.close(file);
    if (put < 0 || static_cast<size_t>(put) != line.size()) {
        files.remove(CONFIG_NEW_NAME);
        return fail(CONFIG_NEW_NAME, put < 0 ? write_error : "disk full");
    }
    if (!files.rename(CONFIG_NEW_NAME, CONFIG_FILE_NAME)) {
        const std::string why = files.last_error();
        files.remove(CONFIG_NEW_NAME);
        return fail(std::string("renaming ") + CONFIG_NEW_NAME, why);
    }
    return true;
}

}  // namespace

int run_setup(std::span<const std::string_view> args, Files& files, SetupIo io) {
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        io.out << USAGE;
        return SETUP_OK;
    }
    const auto refuse = [&io](const std::string& problem) {
        io.err << "kv3setup: " << problem << ". " << USAGE_LINE << "\n";
        return SETUP_USAGE;
    };
    if (args.empty()) {
        return refuse("the speed class is missing");
    }
    if (args.size() > 1) {
        return refuse("one argument expected, the speed class; \"" + std::string(args[1]) +
                      "\" is one too many");
    }
    const std::optional<uint16_t> speed_class = parse_class(args[0]);
    if (!speed_class) {
        return refuse("the speed class must be 1, 2 or 3, not \"" + std::string(args[0]) + "\"");
    }

    // A file already there keeps its settings; only the class is new.
    // The configuration reader's rare complaints go to the program's own streams.
    StreamConsole console(&io.out, &io.err);
    Configuration configuration(files, console);
    if (!configuration.read_config(CONFIG_FILE_NAME) && !configuration.file_missing()) {
        // Only a file that is not there at all is made afresh; one that cannot be read holds
        // the user's settings.
        io.err << "kv3setup: cannot read " << CONFIG_FILE_NAME << ": "
               << configuration.open_failure()
               << "; it is left as it is (make it readable, or remove it to start afresh)\n";
        return SETUP_FAILED;
    }
    PlayerConfig config = configuration.config();
    config.speed_class = *speed_class;
    if (!format_config(config)) {
        io.err << "kv3setup: the snapshot directory of the present file cannot be kept; using "
               << DEFAULT_SNAPSHOT_DIR << "\n";
        config.set_snapshot_dir(DEFAULT_SNAPSHOT_DIR);
    }

    if (io.interactive) {
        io.out << "QIVO setup\n"
               << "Speed class found by the speed test: " << *speed_class << " ("
               << class_meaning(*speed_class) << ")\n";
        const std::optional<std::string> dir = ask_snapshot_dir(config, files, io);
        if (!dir) {
            io.err << "kv3setup: cancelled; " << CONFIG_FILE_NAME << " not written\n";
            return SETUP_FAILED;
        }
        config.set_snapshot_dir(*dir);
    }

    std::string why;
    const std::optional<std::string> line = format_config(config, &why);
    if (!line) {
        io.err << "kv3setup: cannot write " << CONFIG_FILE_NAME << ": " << why << "\n";
        return SETUP_FAILED;
    }
    if (!write_config(*line, files, io)) {
        return SETUP_FAILED;
    }
    if (io.interactive) {
        io.out << "Settings written to " << CONFIG_FILE_NAME << ".\n";
    }
    return SETUP_OK;
}

}  // namespace qivo
