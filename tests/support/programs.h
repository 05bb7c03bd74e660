// Running the programs that the build made, as a user would, from tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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

// The same for a program installed on the system (ffmpeg, ffprobe), found on PATH.
ProgramRun run_installed(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& scratch);

std::string read_file(const std::filesystem::path& path);

// A program of the build started in the background, for tests that act on it while it runs
// (send it a signal, type at it). It runs in a process group of its own, with its output kept in
// files in `scratch`; whatever of the group still runs when the object goes is killed, so a
// failing test leaves nothing behind.
class RunningProgram {
public:
    // Standard input is `stdin_fd` when given (a terminal, a pipe), else /dev/null; standard
    // output too, when `stdout_fd` is given.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& scratch, const std::filesystem::path& cwd = {},
                   const std::vector<std::string>& environment = {}, int stdin_fd = -1,
                   int stdout_fd = -1);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // To the program alone, or to its whole group, as a terminal sends Ctrl+C.
    void send(int signal) const;
    void send_to_group(int signal) const;

    // The wait status once the program has ended, or nothing when it has not ended within
    // `limit`.
    std::optional<int> wait_for_end(std::chrono::milliseconds limit);

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Polls `condition` until it holds, for at most `limit`; false when it never did.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace qivo::test
