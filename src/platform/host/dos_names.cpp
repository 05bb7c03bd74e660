/*
 * Turns DOS names into host paths. A drive letter picks a mapped host directory; other names start
 * from the current directory or, after a leading separator, from the host root. The rest is split
 * at either separator, and each component is resolved against what already exists, falling back to
 * a case-blind scan of its directory, so the result may name something still to be created.
 */
#include "platform/host/dos_names.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace qivo {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The entry of `dir` that is `component` as written or, failing that, without regard to case.
fs::path resolve_component(const fs::path& dir, const std::string& component) {
    std::error_code error;
    fs::path exact = dir / component;
    // '.' and '..' are kept as written, and an existence check that fails counts as not found.
    if (component == "." || component == ".." || fs::exists(exact, error)) {
        return exact;
    }
    const fs::path where = dir.empty() ? fs::path(".") : dir;
    // A directory that cannot be listed ends the scan, and the exact name is given back.
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The first entry that matches case-blind wins, in directory iteration order.
        if (equal_ignoring_case(name, component)) {
            return dir / name;
        }
    }
    return exact;  // a name that is to be created keeps the case it was given
}

}  // namespace

DosNames::DosNames(std::map<char, fs::path> drives, fs::path current_dir)
    : drives_(std::move(drives)), current_dir_(std::move(current_dir)) {}

DosNames DosNames::from_environment() {
    fs::path drive_c;
    // An empty variable counts as unset and the next choice is tried; with none set, drive C lies
    // relative to the process's current directory.
    if (const char* c = std::getenv("QIVO_DRIVE_C"); c != nullptr && *c != '\0') {
        drive_c = c;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        drive_c = fs::path(xdg) / "qivo" / "c";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        drive_c = fs::path(home) / ".local" / "share" / "qivo" / "c";
    } else {
        drive_c = fs::path(".qivo") / "c";
    }
    return DosNames({{'C', drive_c}}, fs::path());
}

std::optional<fs::path> DosNames::to_host(std::string_view dos_name) const {
    fs::path base = current_dir_;
    std::string_view rest = dos_name;
    // Only the letter before ':' is looked at, and separators after the colon are stripped, so
    // "c:films" and "C:\FILMS" both start at drive C's root.
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        const auto drive = drives_.find(letter);
        if (drive == drives_.end()) {
            return std::nullopt;
        }
        base = drive->second;
        std::error_code error;
        // A failure to create is ignored; resolving then finds nothing to match against and keeps
        // the names as given.
        fs::create_directories(base, error);
        rest.remove_prefix(2);
        while (!rest.empty() && is_separator(rest.front())) {
            rest.remove_prefix(1);
        }
    } else if (!rest.empty() && is_separator(rest.front())) {
        // Without a drive a leading separator is the host's own root.
        base = fs::path("/");
        while (!rest.empty() && is_separator(rest.front())) {
            rest.remove_prefix(1);
        }
    }

    std::vector<std::string> components;
    std::string component;
    for (char c : rest) {
        if (is_separator(c)) {
            // Runs of separators and a trailing separator produce no empty component.
            if (!component.empty()) {
                components.push_back(component);
            }
            component.clear();
        } else {
            component.push_back(c);
        }
    }
    if (!component.empty()) {
        components.push_back(component);
    }

    fs::path path = base;
    for (const std::string& part : components) {
        path = resolve_component(path, part);
    }
    // A name that is empty with an empty current directory would otherwise give an empty path.
    if (path.empty()) {
        path = ".";
    }
    return path;
}

}  // namespace qivo
