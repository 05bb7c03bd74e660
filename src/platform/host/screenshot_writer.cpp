/*
 * Saves screenshots as PNG files in the pictures folder, each on a background thread. write()
 * joins any earlier thread, then starts one that runs write_one. write_one finds the folder,
 * creates it if needed, opens a name no file has yet, and encodes the RGB buffer with libpng's
 * simplified API. Every outcome, success or failure, is reported through host_warning. The
 * destructor joins, so a file being written is finished first.
 */
#include "platform/host/screenshot_writer.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/host/sdl_session.h"

extern char** environ;

namespace qivo {

namespace fs = std::filesystem;

namespace {

// What `xdg-user-dir PICTURES` prints, run directly (no shell); empty when it cannot be run.
std::string ask_xdg_user_dir() {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and both inherited pipe ends are
    // closed in the child, so the parent's read sees end-of-file once the child exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // Standard error goes to /dev/null, so the helper's complaints stay off the player's terminal.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir";
    char folder[] = "PICTURES";
    char* argv[] = {program, folder, nullptr};
    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH.
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once; while it stays open, read would never return 0.
    close(out[1]);
    std::string text;
    char buffer[512];
    // Reads only after a successful spawn; stops at end-of-file or any read error other than
    // EINTR.
    for (ssize_t got; spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    // A failed spawn or a non-zero exit gives an empty string, even if some output arrived.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    // Strips the trailing newline (or CR/LF) that the helper prints.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Opens a new file of a free name in `folder`, never one that exists.
std::FILE* create_fresh(const fs::path& folder, fs::path& path) {
    const std::string stem = "qivo-" + timestamp();
    // Tries up to 999 names: first the stem alone, then stem-2 through stem-999.
    for (int number = 1; number < 1000; ++number) {
        path = folder / (stem + (number == 1 ? "" : "-" + std::to_string(number)) + ".png");
        // The "x" mode makes fopen fail with EEXIST on an existing file, so nothing is
        // overwritten, even a file made between tries.
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            return file;
        }
        // Any other error ends the search, leaving errno for the caller's message.
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

// `rgb` (width * height pixels of 3 bytes, top line first) as an RGB PNG; the file is closed.
bool write_png(std::FILE* file, const std::vector<uint8_t>& rgb, int width, int height,
               std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool written =
        png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr) != 0;
    if (!written) {
        why = image.message;
    }
    png_image_free(&image);
    // The file is closed even after a failed encode; a close error is reported only when encoding
    // succeeded, so libpng's message is kept.
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) {
        why = std::strerror(errno);
    }
    return written && closed;
}

void write_one(const std::vector<uint8_t>& rgb, int width, int height) {
    const auto folder = pictures_folder();
    if (!folder) {
        host_warning("no screenshot written: there is no home folder for the pictures");
        return;
    }
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) {
        host_warning("no screenshot written: " + folder->string() + ": " + error.message());
        return;
    }
    fs::path path;
    std::FILE* file = create_fresh(*folder, path);
    if (file == nullptr) {
        host_warning("no screenshot written: " + path.string() + ": " + std::strerror(errno));
        return;
    }
    std::string why;
    if (!write_png(file, rgb, width, height, why)) {
        fs::remove(path, error);  // no broken picture left under the name
        host_warning("no screenshot written: " + path.string() + ": " + why);
        return;
    }
    host_warning("screenshot written to " + path.string());
}

}  // namespace

std::optional<fs::path> pictures_folder() {
    const std::string asked = ask_xdg_user_dir();
    // Only an absolute answer is taken; an empty or relative one falls back to HOME.
    if (!asked.empty() && asked.front() == '/') {
        return fs::path(asked);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return fs::path(home) / "Pictures";
}

ScreenshotWriter::~ScreenshotWriter() {
    wait();
}

void ScreenshotWriter::write(std::vector<uint8_t> rgb, int width, int height) {
    // Joining first keeps at most one writer thread, so files are written in order and the caller
    // waits for the one before.
    wait();
    writer_ = std::thread([rgb = std::move(rgb), width, height] { write_one(rgb, width, height); });
}

void ScreenshotWriter::wait() {
    if (writer_.joinable()) {
        writer_.join();
    }
}

}  // namespace qivo
