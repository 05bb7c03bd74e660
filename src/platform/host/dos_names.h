// DOS names on a host file system: drive letters map to host directories, '\' and '/' both
// separate, and a component that does not exist as written is looked up without regard to case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_wildcard.h"

namespace qivo {

class DosNames {
public:
    // `drives` maps upper-case drive letters to host directories; `current_dir` is where names
    // without a drive are found (empty: the process's own current directory).
    DosNames(std::map<char, std::filesystem::path> drives, std::filesystem::path current_dir);

    // Drive C from $QIVO_DRIVE_C, else $XDG_DATA_HOME/qivo/c, else ~/.local/share/qivo/c.
    static DosNames from_environment();

    // The host path for a DOS name, or nothing when it names a drive that is not mapped.
    // A drive's directory is created on first use.
    std::optional<std::filesystem::path> to_host(std::string_view dos_name) const;

    const std::filesystem::path& current_dir() const { return current_dir_; }

private:
    std::map<char, std::filesystem::path> drives_;
    std::filesystem::path current_dir_;
};

}  // namespace qivo
