/*
 * Starts the build's programs and system tools from tests, either to completion through a shell
 * line run by std::system, or in the background through posix_spawn as a RunningProgram. Both
 * write standard output and error to .stdout and .stderr in scratch, so runs sharing a scratch
 * directory overwrite each other's files. RunningProgram puts its child in a process group of its
 * own, keeps the wait status once reaped, and kills the group when destroyed.
 */
#include "support/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "support/test_paths.h"

extern char** environ;

namespace qivo::test {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Wraps text in single quotes for sh; an embedded quote closes the string, adds an escaped
        // quote and reopens it, so it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qivo-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then names the new directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

ProgramRun run_command(const std::string& executable, const std::vector<std::string>& arguments,
                       const fs::path& scratch, const fs::path& cwd,
                       const std::vector<std::string>& environment) {
    // The line reads cd dir && env NAME=value ... program arguments, every word quoted; if cd
    // fails the program does not run and the shell's status comes back instead.
    std::string command = "cd " + quoted((cwd.empty() ? scratch : cwd).string()) + " && env";
    for (const std::string& entry : environment) {
        command += " " + quoted(entry);
    }
    command += " " + quoted(executable);
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    const fs::path out = scratch / ".stdout";
    const fs::path err = scratch / ".stderr";
    command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int status = std::system(command.c_str());
    // A shell or program ended by a signal gives -1; the output files are read either way.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const fs::path& scratch, const fs::path& cwd,
                       const std::vector<std::string>& environment) {
    return run_command((binary_dir() / program).string(), arguments, scratch, cwd, environment);
}

ProgramRun run_installed(const std::string& program, const std::vector<std::string>& arguments,
                         const fs::path& scratch) {
    return run_command(program, arguments, scratch, {}, {});
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments, const fs::path& scratch,
                               const fs::path& cwd, const std::vector<std::string>& environment,
                               int stdin_fd, int stdout_fd)
    : out_(scratch / ".stdout"), err_(scratch / ".stderr") {
    const std::string path = (binary_dir() / program).string();
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The entries given replace the test's own of the same name: a program reads the first.
    const auto given = [&environment](std::string_view entry) {
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        // The name keeps its '=', so an entry for A= does not drop an inherited AB=.
        const std::string_view name = entry.substr(0, equals + 1);
        return std::any_of(environment.begin(), environment.end(),
                           [name](const std::string& e) { return e.starts_with(name); });
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!given(*entry)) {
            env.emplace_back(*entry);
        }
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // The pointers point into words and env, which must stay alive and unchanged until posix_spawn
    // returns.
    const auto pointers = [](std::vector<std::string>& list) {
        std::vector<char*> out;
        for (std::string& item : list) {
            out.push_back(item.data());
        }
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string dir = (cwd.empty() ? scratch : cwd).string();
    // The child changes directory before exec, so the test's own current directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (stdin_fd >= 0) {
        // dup2 gives the child a copy without close-on-exec, so a descriptor opened with
        // O_CLOEXEC, such as a pseudo-terminal side, still reaches the program.
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child's pid its group id, which is what lets -pid_ address the
    // whole group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error =
        posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Throwing here skips the destructor, so nothing is killed or waited for on a failed start.
    if (error != 0) {
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
    }
}

RunningProgram::~RunningProgram() {
    ::kill(-pid_, SIGKILL);
    // The group is killed even when the program itself has ended, since children it left may still
    // run; the program is reaped only if wait_for_end has not already done so.
    if (!status_) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void RunningProgram::send(int signal) const {
    ::kill(pid_, signal);
}

void RunningProgram::send_to_group(int signal) const {
    ::kill(-pid_, signal);
}

std::optional<int> RunningProgram::wait_for_end(std::chrono::milliseconds limit) {
    wait_until(
        [this] {
            int status = 0;
            // Once a status is kept, waitpid is not called again, so later calls return the same
            // status at once.
            if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
            return status_.has_value();
        },
        limit);
    return status_;
}

std::string RunningProgram::out() const {
    return read_file(out_);
}

std::string RunningProgram::err() const {
    return read_file(err_);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is checked before the deadline is, so it runs at least once even with a
        // zero limit; between checks the loop sleeps 10 ms.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        ::usleep(10'000);
    }
}

}  // namespace qivo::test
