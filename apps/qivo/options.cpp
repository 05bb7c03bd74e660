/*
 * Builds qivo's host settings in two layers: read_config_file applies the "key = value" lines of
 * the file that config_file_path finds, and settings_for then replays the pairs that
 * parse_command_line collected, so a later value overwrites an earlier one. apply_setting is the
 * only place where a value is checked and stored. parse_command_line runs it on a throwaway
 * Settings, so a bad option stops the program before anything plays, and settings_for can then
 * ignore its result. host_options copies the finished Settings into the host machine's options.
 */
#include "qivo/options.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qivo {

namespace {

// Narrows the view and copies nothing, so the result points into the caller's text and must not
// outlive it. The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Same length as the input, which lets apply_setting use an index found in the lowered copy on the
// original value.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// No escaping is done; an empty value shows as "" so the message still shows it was empty.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A whole decimal number in [low, high], nothing else.
std::optional<int> number_in(std::string_view text, int low, int high) {
    // from_chars takes no leading space or '+', and the end check refuses trailing text: for
    // window, "640" gives 640, but "640px" and "-5" (below the 160 minimum) give nothing.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> yes_or_no(std::string_view text) {
    // Compared after lowering, so "Yes" and "OFF" count; anything else, the empty value included,
    // gives nothing for the caller to report.
    const std::string word = lower(text);
    if (word == "yes" || word == "true" || word == "on" || word == "1") {
        return true;
    }
    if (word == "no" || word == "false" || word == "off" || word == "0") {
        return false;
    }
    return std::nullopt;
}

// The names in SCALE_MODES order, with ", " only between them, for the scale error message.
std::string mode_names() {
    std::string names;
    for (const ScaleMode mode : SCALE_MODES) {
        names += (names.empty() ? "" : ", ") + std::string(scale_mode_name(mode));
    }
    return names;
}

// The options that take a value, and those that stand alone for "yes".
bool takes_value(std::string_view key) {
    // No key is in both sets; parse_command_line treats a key in neither as an unknown option.
    return key == "scale" || key == "window" || key == "volume";
}
bool stands_alone(std::string_view key) {
    return key == "fullscreen" || key == "mute";
}

}  // namespace

// Keys are matched exactly, so they must already be lower case: read_config_file lowers them,
// parse_command_line does not, so "--Scale" is unknown. On any failure `settings` is left
// untouched.
std::optional<std::string> apply_setting(Settings& settings, std::string_view key,
                                         std::string_view value) {
    if (key == "scale") {
        const auto mode = scale_mode_named(lower(value));
        if (!mode) {
            return "scale: " + quoted(value) + " is not a mode (" + mode_names() + ")";
        }
        settings.scale = *mode;
        return std::nullopt;
    }
    // A value is still parsed here, so "--mute=no" or "fullscreen = off" sets false.
    if (key == "fullscreen" || key == "mute") {
        const auto yes = yes_or_no(value);
        if (!yes) {
            return std::string(key) + ": " + quoted(value) + " is not yes or no";
        }
        (key == "mute" ? settings.mute : settings.fullscreen) = *yes;
        return std::nullopt;
    }
    if (key == "window") {
        // The first 'x' in either case splits the size: "1280X960" gives 1280 and 960; "12x34x5"
        // leaves "34x5" as the height, which number_in refuses.
        const size_t x = lower(value).find('x');
        const auto width = x == std::string::npos
                               ? std::nullopt
                               : number_in(value.substr(0, x), WINDOW_SIDE_MIN, WINDOW_SIDE_MAX);
        const auto height = x == std::string::npos
                                ? std::nullopt
                                : number_in(value.substr(x + 1), WINDOW_SIDE_MIN, WINDOW_SIDE_MAX);
        if (!width || !height) {
            return "window: " + quoted(value) + " is not a size WIDTHxHEIGHT, each from " +
                   std::to_string(WINDOW_SIDE_MIN) + " to " + std::to_string(WINDOW_SIDE_MAX);
        }
        settings.window_width = *width;
        settings.window_height = *height;
        return std::nullopt;
    }
    if (key == "volume") {
        const auto volume = number_in(value, 0, 100);
        if (!volume) {
            return "volume: " + quoted(value) + " is not a number from 0 to 100";
        }
        settings.volume = *volume;
        return std::nullopt;
    }
    return "unknown key " + quoted(key);
}

// XDG_CONFIG_HOME counts only when it begins with '/'; empty or relative falls back to HOME, which
// only needs to be non-empty.
std::optional<std::filesystem::path> config_file_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "qivo" / "qivo.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".config" / "qivo" / "qivo.conf";
    }
    return std::nullopt;
}

void read_config_file(const std::filesystem::path& path, Settings& settings, const Warn& warn) {
    std::error_code error;
    // With the error_code overload, a path whose existence cannot be checked counts as absent and
    // is skipped silently.
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    std::ifstream in(path);
    // The regular-file test reports a directory at the path as unreadable instead of reading it.
    if (!in || !std::filesystem::is_regular_file(path, error)) {
        warn(path.string() + ": cannot be read; qivo goes on without it");
        return;
    }
    std::string line;
    // Blank and comment lines are counted too, so the number in a warning is the line's number in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = trimmed(line);
        // '#' starts a comment only at the start of a line: "scale = crt # big" passes "crt # big"
        // as the value, which is refused.
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const std::string where = path.string() + ":" + std::to_string(number) + ": ";
        // The first '=' splits: "window = 640x480" gives the key "window" and the value "640x480".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            warn(where + "not a \"key = value\" line; it is ignored");
            continue;
        }
        const std::string key = lower(trimmed(text.substr(0, equals)));
        // A bad line changes nothing; for a key given twice, the last good line wins.
        if (const auto why = apply_setting(settings, key, trimmed(text.substr(equals + 1)))) {
            warn(where + *why + "; the line is ignored");
        }
    }
}

CommandLine parse_command_line(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    // Used only to validate values, so that each error is found while parsing.
    Settings check;
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            ++i;
            break;
        }
        // A lone "-" and anything not starting with '-' is the name; the loop stops there, leaving
        // i on it.
        if (argument.size() < 2 || argument.front() != '-') {
            break;  // the name
        }
        if (argument == "-h" || argument == "--help") {
            line.help = true;
            continue;
        }
        if (argument == "--version") {
            line.version = true;
            continue;
        }
        // A single-dash argument other than -h gives an empty key, which is neither kind and so is
        // reported as an unknown option, as written.
        std::string key(argument.starts_with("--") ? argument.substr(2) : std::string_view());
        std::optional<std::string> value;
        // "--volume=50" becomes the key "volume" and the value "50".
        if (const size_t equals = key.find('='); equals != std::string::npos) {
            value = key.substr(equals + 1);
            key.erase(equals);
        }
        if (stands_alone(key) && !value) {
            value = "yes";
        } else if (takes_value(key) && !value) {
            if (i + 1 == arguments.size()) {
                line.error = "option --" + key + " needs a value";
                return line;
            }
            value = arguments[++i];
        } else if (!takes_value(key) && !stands_alone(key)) {
            line.error = "unknown option " + std::string(argument);
            return line;
        }
        if (const auto why = apply_setting(check, key, *value)) {
            // Every message apply_setting can return here begins with the key, so this reads
            // "--volume: ...".
            line.error = "--" + *why;
            return line;
        }
        // The raw value is kept, to be applied again over the file's settings.
        line.settings.emplace_back(key, *value);
    }
    // After "--", i is already past it; with no argument left, name stays empty.
    if (i < arguments.size()) {
        line.name = std::string(arguments[i]);
        for (++i; i < arguments.size(); ++i) {
            line.ignored.emplace_back(arguments[i]);
        }
    }
    return line;
}

Settings settings_for(const CommandLine& line, const Warn& warn) {
    Settings settings;
    // Without a path the defaults stand; the command line is applied afterwards either way, so it
    // wins.
    if (const auto path = config_file_path()) {
        read_config_file(*path, settings, warn);
    }
    for (const auto& [key, value] : line.settings) {
        apply_setting(settings, key, value);  // each was checked by parse_command_line
    }
    return settings;
}

// A straight copy: a window side of 0 is passed on as it is.
HostOptions host_options(const Settings& settings) {
    HostOptions host;
    host.display.scale = settings.scale;
    host.display.fullscreen = settings.fullscreen;
    host.display.width = settings.window_width;
    host.display.height = settings.window_height;
    host.volume_percent = settings.volume;
    host.muted = settings.mute;
    return host;
}

// The options listed match takes_value and stands_alone; a new key needs a line here too.
std::string usage_text() {
    return "Usage: qivo [OPTIONS] [MOVIE.QVO | PLAYLIST]\n"
           "Plays a movie file, or the movies of a play list one after another. Without a name it\n"
           "plays the demonstration that suits the machine's speed.\n"
           "\n"
           "Options (before the name; each may also be set in the configuration file):\n"
           "  --scale MODE     how the picture is enlarged: sharp (the default: whole factors,\n"
           "                   then a smooth last step to 4:3), integer (whole factors only),\n"
           "                   nearest (nearest pixel to 4:3), crt (sharp with scan lines)\n"
           "  --fullscreen     start full screen\n"
           "  --window WxH     the window's size in pixels, such as 1280x960\n"
           "  --mute           start without sound (M switches it on and off)\n"
           "  --volume N       the sound at N % (0 to 100) of what the player plays\n"
           "  -h, --help       this text;  --version  the player's version\n"
           "\n"
           "Configuration file: $XDG_CONFIG_HOME/qivo/qivo.conf (else ~/.config/qivo/qivo.conf),\n"
           "one \"key = value\" a line, # for comments; keys scale, fullscreen (yes or no), "
           "window,\n"
           "mute (yes or no) and volume. The command line wins over the file.\n"
           "\n"
           "Keys while playing:\n"
           "  Space          show or hide the control strip\n"
           "  Left, Right    move between the buttons (also Tab); Enter presses one\n"
           "  Up, Down       louder, softer\n"
           "  Esc            quit\n"
           "  F11, Alt+Enter full screen or back\n"
           "  M              sound off or on\n"
           "  F12            a PNG of the window as it looks, in the pictures folder\n"
           "\n"
           "A movie or play list dropped on the window ends the current run, as Esc does, and\n"
           "is played next in the same window.\n";
}

}  // namespace qivo
