// A private X server (Xvfb) for a test's lifetime, and what its screen shows, read with xwd.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qivo::test {

inline bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The programs the X tests need; a test without them is skipped.
inline const char* missing_x_tool() {
    for (const char* tool : {"Xvfb", "xwd", "convert", "xdotool"}) {
        if (!installed(tool)) {
            return tool;
        }
    }
    return nullptr;
}

class Xvfb {
public:
    explicit Xvfb(int width = 1024, int height = 768) : width_(width), height_(height) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes when the test does, even one that crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // No reset when the last client goes: the next one would find no server for a moment.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 20'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Runs a shell command against this server; its exit status.
    int run(const std::string& command) const {
        return std::system(("DISPLAY=" + display_ + " " + command).c_str());
    }

private:
    int width_;
    int height_;
    pid_t pid_ = -1;
    std::string display_;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

// The whole screen at one moment.
class Screenshot {
public:
    // Nothing when xwd or convert failed; `scratch` is a file name for the picture on its way.
    static std::optional<Screenshot> take(const Xvfb& x, const std::filesystem::path& scratch) {
        if (x.run("xwd -root -silent | convert xwd:- -depth 8 rgb:" + scratch.string()) != 0) {
            return std::nullopt;
        }
        std::ifstream in(scratch, std::ios::binary);
        Screenshot shot;
        shot.width_ = x.width();
        shot.height_ = x.height();
        shot.bytes_.resize(static_cast<size_t>(shot.width_) * shot.height_ * 3);
        if (!in.read(reinterpret_cast<char*>(shot.bytes_.data()),
                     static_cast<std::streamsize>(shot.bytes_.size()))) {
            return std::nullopt;
        }
        return shot;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return Rgb{-1, -1, -1};
        }
        const uint8_t* p = bytes_.data() + (static_cast<size_t>(y) * width_ + x) * 3;
        return Rgb{p[0], p[1], p[2]};
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace qivo::test
