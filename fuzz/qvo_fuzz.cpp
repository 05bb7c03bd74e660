// Fuzz target: `qvo info` (plain, and --json --stats) and `qvo export` on one movie file, run
// through the commands' own run functions. They agree on whether the player can open the
// movie, and an export that fails leaves no half-written picture behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "command.h"
#include "fuzz_failure.h"

namespace qvo {

namespace {

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

}  // namespace

bool register_command(const Command& command) {
    commands()[command.name] = command;
    return true;
}

}  // namespace qvo

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    qivo::fuzz::fail("fuzz_qvo", what);
}

int run(const char* name, const qvo::Arguments& arguments) {
    const auto found = qvo::commands().find(name);
    if (found == qvo::commands().end()) {
        fail("a command is not registered");
    }
    return found->second.run(arguments);
}

fs::path scratch_directory() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("qivo-fuzz-qvo-" + std::to_string(::getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reports go to standard output; the fuzzer's own lines go to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        fail("cannot silence standard output");
    }
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch_directory(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path scratch = scratch_directory();
    const fs::path movie = scratch / "FILM.QVO";
    const fs::path out = scratch / "frames";
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch);
    {
        std::ofstream file(movie, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const int info = run("info", {movie.string()});
    const int info_stats = run("info", {movie.string(), "--json", "--stats"});
    const int exported = run("export", {movie.string(), out.string()});
    for (const int status : {info, info_stats, exported}) {
        if (status != 0 && status != 1) {
            fail("a command ended with a status other than 0 or 1");
        }
    }
    // The same reader opens the movie for both: info refuses exactly the movies that export
    // cannot begin.
    if (info != 0 && exported == 0) {
        fail("export played a movie that info refused");
    }
    if (info == 0 && info_stats != 0 && size >= 256) {
        fail("--stats failed on a movie that info reads");
    }
    // Every picture written is whole: a PNG of at least its signature and header.
    if (fs::is_directory(out)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".png" && entry.file_size() < 8 + 25) {
                fail("a cut-off picture was left");
            }
        }
    }
    return 0;
}
