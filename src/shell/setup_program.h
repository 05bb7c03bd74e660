// kv3setup, the setup program that the player starts as "KV3SETUP <class>" when its
// configuration file is missing: it writes "C:\KIVRA3.INI" as one line that the player's own
// parser reads back to the same values.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace qivo {

class Files;

inline constexpr int SETUP_OK = 0;
inline constexpr int SETUP_FAILED = 1;  // nothing written: cannot write, or the user gave up
inline constexpr int SETUP_USAGE = 2;   // a bad command line

struct SetupIo {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Standard input is a terminal: the user is shown the class and asked for the snapshot
    // directory. Otherwise the settings are written without a question.
    bool interactive;
};

// The whole program; `args` are the command-line arguments after the program's name. Settings
// of a file already there are kept, but for the class; without one the defaults are written.
int run_setup(std::span<const std::string_view> args, Files& files, SetupIo io);

}  // namespace qivo
