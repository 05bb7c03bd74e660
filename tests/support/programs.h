// Running the programs that the build made, as a user would, from tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qivo::test {

// A fresh directory that goes away with the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ProgramRun {
    int status;  // the exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program of the build (qivo, qvo, kv3setup) with these arguments, standard input from
// /dev/null and the output kept in files in `scratch`, in the current directory `cwd` (scratch
// if empty), with the `environment` entries ("NAME=value") added to the test's own.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& scratch, const std::filesystem::path& cwd = {},
                       const std::vector<std::string>& environment = {});

std::string read_file(const std::filesystem::path& path);

}  // namespace qivo::test
