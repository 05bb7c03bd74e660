#include "platform/host/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "platform/host/break_signals.h"

extern char** environ;

namespace qivo {

namespace fs = std::filesystem;

PosixFiles::PosixFiles(DosNames names, fs::path program_dir, const std::vector<fs::path>& data_dirs)
    : names_(std::move(names)), program_dir_(std::move(program_dir)) {
    // Named from the root, a host directory is a DOS name as it stands, whatever the current
    // directory; each place is asked once.
    for (const fs::path& dir : data_dirs) {
        std::error_code error;
        const fs::path absolute = dir.empty() ? dir : fs::absolute(dir, error).lexically_normal();
        if (!absolute.empty() && !error &&
            std::find(data_dirs_.begin(), data_dirs_.end(), absolute) == data_dirs_.end()) {
            data_dirs_.push_back(absolute);
        }
    }
}

void PosixFiles::take_errno() {
    last_error_ = std::strerror(errno);
}

namespace {

// Why a name that is there is no file to read or write, or nothing for a regular file.
const char* not_a_file(mode_t mode) {
    if (S_ISREG(mode)) {
        return nullptr;
    }
    if (S_ISDIR(mode)) {
        return std::strerror(EISDIR);
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe (FIFO), not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a file";
    }
    return "not a regular file";
}

}  // namespace

int PosixFiles::open_file(std::string_view name, int flags) {
    const auto path = names_.to_host(name);
    if (!path) {
        last_error_ = "no such drive";
        return -1;
    }
    // Anything but a regular file is refused before it is opened (opening some devices does
    // something), and the open itself never waits: a FIFO put in the name's place after the
    // look would otherwise hold the program until someone writes to it.
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0) {
        if (const char* why = not_a_file(info.st_mode)) {
            last_error_ = why;
            return -1;
        }
    }
    const int fd = ::open(path->c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        take_errno();
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        take_errno();
        ::close(fd);
        return -1;
    }
    if (const char* why = not_a_file(info.st_mode)) {
        ::close(fd);
        last_error_ = why;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileHandle PosixFiles::open_read(std::string_view name) {
    const int fd = open_file(name, O_RDONLY);
    return fd < 0 ? NO_FILE : fd;
}

FileHandle PosixFiles::create(std::string_view name) {
    const int fd = open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
    return fd < 0 ? NO_FILE : fd;
}

FileKind PosixFiles::file_kind(std::string_view name) {
    const auto path = names_.to_host(name);
    if (!path) {
        return FileKind::MISSING;
    }
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileKind::MISSING : FileKind::OTHER;
    }
    if (S_ISREG(info.st_mode)) {
        return FileKind::REGULAR;
    }
    return S_ISDIR(info.st_mode) ? FileKind::DIRECTORY : FileKind::OTHER;
}

int32_t PosixFiles::read(FileHandle file, void* buffer, uint32_t count) {
    // A DOS read returns what it could get; a pipe or a slow device may need several calls.
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            take_errno();
            return done > 0 ? static_cast<int32_t>(done) : -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

int32_t PosixFiles::write(FileHandle file, const void* buffer, uint32_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(file, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            take_errno();
            return done > 0 ? static_cast<int32_t>(done) : -1;
        }
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

int64_t PosixFiles::seek(FileHandle file, int64_t offset, SeekFrom from) {
    const off_t position = ::lseek(file, offset, from == SeekFrom::START ? SEEK_SET : SEEK_END);
    if (position < 0) {
        take_errno();
        return -1;
    }
    return position;
}

void PosixFiles::close(FileHandle file) {
    if (file != NO_FILE) {
        ::close(file);
    }
}

bool PosixFiles::remove(std::string_view name) {
    const auto path = names_.to_host(name);
    if (!path) {
        last_error_ = "no such drive";
        return false;
    }
    if (::unlink(path->c_str()) != 0) {
        take_errno();
        return false;
    }
    return true;
}

bool PosixFiles::rename(std::string_view from, std::string_view to) {
    const auto from_path = names_.to_host(from);
    const auto to_path = names_.to_host(to);
    if (!from_path || !to_path) {
        last_error_ = "no such drive";
        return false;
    }
    if (::rename(from_path->c_str(), to_path->c_str()) != 0) {
        take_errno();
        return false;
    }
    return true;
}

bool PosixFiles::is_directory(std::string_view name) {
    return file_kind(name) == FileKind::DIRECTORY;
}

bool PosixFiles::make_directory(std::string_view name) {
    const auto path = names_.to_host(name);
    if (!path) {
        last_error_ = "no such drive";
        return false;
    }
    std::error_code error;
    fs::create_directories(*path, error);
    if (!error && !fs::is_directory(*path, error)) {
        error = std::make_error_code(std::errc::not_a_directory);  // a file of that name
    }
    if (error) {
        last_error_ = error.message();
        return false;
    }
    return true;
}

std::vector<std::string> PosixFiles::find_files(std::string_view pattern) {
    // The directory part is mapped like any name; the last component is the wildcard.
    size_t cut = pattern.find_last_of("\\/");
    std::string_view dir_part;
    std::string_view name_part = pattern;
    if (cut != std::string_view::npos) {
        dir_part = pattern.substr(0, cut + 1);
        name_part = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        dir_part = pattern.substr(0, 2);
        name_part = pattern.substr(2);
    }
    std::vector<std::string> found;
    const auto dir = names_.to_host(dir_part.empty() ? std::string_view(".") : dir_part);
    if (!dir) {
        return found;
    }
    std::error_code error;
    const fs::path where = dir->empty() ? fs::path(".") : *dir;
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (dos_wildcard_match(name_part, name)) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> PosixFiles::find_data_file(std::string_view name) {
    if (file_kind(name) == FileKind::REGULAR) {
        return std::string(name);
    }
    std::string places = "not in the current directory";
    for (size_t i = 0; i < data_dirs_.size(); ++i) {
        const std::string candidate = (data_dirs_[i] / std::string(name)).string();
        if (file_kind(candidate) == FileKind::REGULAR) {
            return candidate;
        }
        places += (i + 1 == data_dirs_.size() ? " or " : ", ") + data_dirs_[i].string();
    }
    last_error_ = places;
    return std::nullopt;
}

fs::path PosixFiles::find_program(const std::string& name) const {
    // The player's own directory first, then PATH; each looked up without regard to case.
    std::vector<fs::path> dirs;
    if (!program_dir_.empty()) {
        dirs.push_back(program_dir_);
    }
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::stringstream list(path);
        std::string entry;
        while (std::getline(list, entry, ':')) {
            if (!entry.empty()) {
                dirs.emplace_back(entry);
            }
        }
    }
    for (const fs::path& dir : dirs) {
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const std::string candidate = it->path().filename().string();
            if (candidate.size() == name.size() && dos_wildcard_match(name, candidate) &&
                ::access(it->path().c_str(), X_OK) == 0) {
                return it->path();
            }
        }
    }
    return {};
}

int PosixFiles::run_command(std::string_view command_line) {
    // No shell: the words are the program and its arguments as they stand.
    std::vector<std::string> words;
    std::string word;
    for (char c : command_line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    if (words.empty()) {
        last_error_ = "empty command";
        return -1;
    }
    // A program name with wildcard characters or a separator is not looked up.
    if (words[0].find_first_of("?*/\\") != std::string::npos) {
        last_error_ = "not a program name: " + words[0];
        return -1;
    }
    const fs::path program = find_program(words[0]);
    if (program.empty()) {
        last_error_ = "program not found: " + words[0];
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = start_child(program.c_str(), argv.data());
    if (pid < 0) {
        return -1;
    }
    const int status = wait_for_child(pid);
    if (status < 0) {
        return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

pid_t PosixFiles::start_child(const char* program, char* const argv[]) {
    // A successful exec closes the pipe; a failed one sends its errno through it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        take_errno();
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child ends with the player (with the thread that forks it, the foreground): the
        // setup program asks the terminal, and an orphan would take the next line the user
        // types at the shell. Only calls that are safe after fork in a program with threads
        // come before the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);  // the player ended before the line above took effect
        }
        ::execve(program, argv, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        last_error_ = std::strerror(fork_error);
        return -1;
    }
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        last_error_ = std::strerror(exec_error);
        return -1;
    }
    return pid;
}

int PosixFiles::wait_for_child(pid_t pid) {
    // Not a blocking wait: a break signal may be delivered to any of the player's threads and
    // interrupt nothing here. It is handed on to the child once, and the wait goes on until
    // the child has ended, so that it never outlives the player.
    bool handed_on = false;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            take_errno();
            return -1;
        }
        if (const int signal = break_signal(); signal != 0 && !handed_on) {
            ::kill(pid, signal);
            handed_on = true;
        }
        const timespec rest{0, CHILD_POLL_NANOS};
        ::nanosleep(&rest, nullptr);
    }
}

}  // namespace qivo
