// The window in a real X server (Xvfb, started here): what the screen shows, and the mouse and
// keys that X sends, driven by xdotool. Skipped where Xvfb or the tools are not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/host_env.h"
#include "platform/host/host_machine.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;

constexpr auto PATIENCE = 20s;  // only a broken window takes this long

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A private X server for the test's lifetime.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes when the test does, even one that crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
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
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwd", "convert", "xdotool"}) {
            if (!installed(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        xvfb_.emplace();
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Under the sanitizers, SDL's software drawing: the GL stack's own threads and its
        // memory kept until exit would be reported as ours.
        setenv("SDL_RENDER_DRIVER", "software", 1);
#endif
        HostOptions options;
        options.display = DisplayOptions{true, "qivo-xvfb-test", 800, 500};  // 4:3 in 16:10
        host_.emplace(env_.dir(), options);
    }

    // Polls as the player's loop does, for a while. A poll sleeps until something happens: a
    // completion posted for the end of the span makes sure that something does.
    void poll_for(std::chrono::milliseconds span) {
        const HostNanos end =
            monotonic_nanos() + std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
        host_->pacer().wake_at(end);
        while (monotonic_nanos() < end) {
            host_->console().key_waiting();
        }
    }

    int run(const std::string& command) {
        return std::system(("DISPLAY=" + xvfb_->display() + " " + command).c_str());
    }

    // The colour X shows at a pixel of the picture (320x200), or none without a screenshot.
    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb&) const = default;
    };
    std::optional<Rgb> shown_at(int px, int py) {
        const auto [x, y] = screen_point(px, py);
        return shown_at_screen(x, y);
    }
    std::optional<Rgb> shown_at_screen(int x, int y) {
        const std::string file = (env_.dir() / "shot.rgb").string();
        if (run("xwd -root -silent | convert xwd:- -depth 8 rgb:" + file) != 0) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        in.seekg((static_cast<std::streamoff>(y) * 1024 + x) * 3);
        char rgb[3];
        if (!in.read(rgb, 3)) {
            return std::nullopt;
        }
        return Rgb{static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                   static_cast<uint8_t>(rgb[2])};
    }
    // The middle of a picture pixel on the X screen.
    std::pair<int, int> screen_point(int px, int py) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(host_->display().window(), &wx, &wy);
        const Viewport view = host_->display().window_viewport();
        return {wx + view.x + (2 * px + 1) * view.w / 640,
                wy + view.y + (2 * py + 1) * view.h / 400};
    }

    test::HostEnvironment env_;
    std::optional<Xvfb> xvfb_;
    std::optional<HostMachine> host_;
};

TEST_F(XvfbTest, TheWindowShowsThePictureAndTakesTheMouseAndKeys) {
#if defined(__SANITIZE_ADDRESS__)
    // What the X, input method and D-Bus libraries keep for the life of the process (and SDL
    // unloads before exit, out of the leak checker's sight) is theirs. The host's own memory is
    // checked by the tests on the offscreen driver, which run the same code.
    __lsan::ScopedDisabler x_libraries_keep_their_own;
#endif
    SdlVga& vga = host_->vga();
    vga.set_mode(VIDEO_MODE_GRAPHICS);
    ASSERT_TRUE(host_->display().has_window());
    vga.dac_write_index(1);
    for (int value : {63, 0, 0, /* 2 */ 0, 0, 63, /* 3 */ 0, 63, 0}) {
        vga.dac_write_data(static_cast<uint8_t>(value));
    }
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool square = x >= 100 && x < 140 && y >= 80 && y < 120;
            vga.screen()[y * 320 + x] = square ? 3 : (x < 160 ? 1 : 2);
        }
    }

    // X draws in its own time: look until the picture is there.
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    std::optional<Rgb> left, right, square;
    do {
        poll_for(100ms);
        left = shown_at(20, 20);
        right = shown_at(300, 190);
        square = shown_at(120, 100);
    } while (!(left == Rgb{255, 0, 0} && right == Rgb{0, 0, 255} && square == Rgb{0, 255, 0}) &&
             std::chrono::steady_clock::now() < give_up);
    EXPECT_EQ(left, (Rgb{255, 0, 0}));
    EXPECT_EQ(right, (Rgb{0, 0, 255}));
    EXPECT_EQ(square, (Rgb{0, 255, 0}));
    // The bars beside the 4:3 picture are black.
    const Viewport view = host_->display().window_viewport();
    ASSERT_EQ(view.x, 66);
    const auto [bar_x, bar_y] = screen_point(0, 100);
    EXPECT_EQ(shown_at_screen(bar_x - 40, bar_y), (Rgb{0, 0, 0}));

    // The mouse, moved and clicked by X, in the driver's space.
    MouseDriver& mouse = host_->mouse();
    ASSERT_EQ(mouse.reset(), 0xFFFF);
    const auto [x, y] = screen_point(200, 150);
    ASSERT_EQ(
        run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"),
        0);
    uint16_t buttons = 0, column = 0, line = 0;
    bool clicked = false;
    do {
        poll_for(10ms);
        mouse.read(buttons, column, line);
        clicked = clicked || buttons == 1;
    } while (!(clicked && line == 150) && std::chrono::steady_clock::now() < give_up);
    EXPECT_TRUE(clicked);
    EXPECT_NEAR(column, 400, 2);
    EXPECT_EQ(line, 150);

    // Keys go to the window under the pointer.
    ASSERT_EQ(run("xdotool key Up key Escape"), 0);
    std::vector<uint8_t> keys;
    while (keys.size() < 3 && std::chrono::steady_clock::now() < give_up) {
        poll_for(10ms);
        while (host_->console().key_waiting()) {
            keys.push_back(host_->console().read_key());
        }
    }
    EXPECT_EQ(keys, (std::vector<uint8_t>{0, 72, 27}));
}

}  // namespace
}  // namespace qivo
