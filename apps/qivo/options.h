// qivo's own settings, which only the host sees: how the picture is scaled, full screen, the
// window's size and the host's volume. They come from the configuration file
// $XDG_CONFIG_HOME/qivo/qivo.conf ("key = value" lines) and then from the command line's options,
// which come before the movie or play list name and win over the file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/scale_mode.h"

namespace qivo {

struct Settings {
    ScaleMode scale = ScaleMode::SHARP;
    bool fullscreen = false;
    int window_width = 0;  // 0: a size that suits the desktop
    int window_height = 0;
    bool mute = false;
    int volume = 100;  // percent of what the player plays
    bool operator==(const Settings&) const = default;
};

// The window's size is kept within these, each way.
inline constexpr int WINDOW_SIDE_MIN = 160;
inline constexpr int WINDOW_SIDE_MAX = 16384;

// Sets the setting `key` (scale, fullscreen, window, mute, volume) from its value as written.
// Returns nothing when it was set, else why not: an unknown key or a bad value.
std::optional<std::string> apply_setting(Settings& settings, std::string_view key,
                                         std::string_view value);

// Where the configuration file is: $XDG_CONFIG_HOME/qivo/qivo.conf, or ~/.config/qivo/qivo.conf
// where that is unset (or not an absolute path); nothing without either.
std::optional<std::filesystem::path> config_file_path();

// Applies the lines of a configuration file to `settings`. Blank lines and lines whose first
// character other than a space is '#' say nothing; every other line is "key = value". A line
// that is not, or whose key or value is bad, is ignored, and `warn` gets a message naming the
// file and the line. A missing file is no file; one that cannot be read gets a warning.
using Warn = std::function<void(const std::string&)>;
void read_config_file(const std::filesystem::path& path, Settings& settings, const Warn& warn);

struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> name;  // the movie or play list
    // The settings the options gave, in order, to be applied over the configuration file's.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> ignored;  // arguments after the name
    std::string error;                 // set when the command line is wrong
};

// Options first, then the name; "--" ends the options, so a name may begin with '-'. Each
// setting is an option: --scale MODE, --window WxH, --volume N (also as --key=value), and
// --fullscreen and --mute alone.
CommandLine parse_command_line(const std::vector<std::string_view>& arguments);

// The settings of the configuration file (its bad lines warned about), then the command line's.
Settings settings_for(const CommandLine& line, const Warn& warn);

// The host machine that the settings describe.
HostOptions host_options(const Settings& settings);

// The text of --help.
std::string usage_text();

}  // namespace qivo
