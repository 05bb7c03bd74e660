// The window in a real X server (Xvfb, started here): what the screen shows, and the mouse and
// keys that X sends, driven by xdotool. Skipped where Xvfb or the tools are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/host_env.h"
#include "host/still_movie.h"
#include "host/xvfb.h"
#include "platform/host/host_machine.h"
#include "qivo/runs.h"
#include "shell/player.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using test::Rgb;

constexpr auto PATIENCE = 20s;  // only a broken window takes this long

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tool = test::missing_x_tool()) {
            GTEST_SKIP() << tool << " is not installed";
        }
        xvfb_.emplace();
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Under the sanitizers, SDL's software drawing: the GL stack's own threads and its
        // memory kept until exit would be reported as ours. The window's own framebuffer too,
        // or SDL backs it with GL all the same.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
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
        return xvfb_->run(command);
    }

    // The colour X shows at a pixel of the picture (320x200), or none without a screenshot.
    std::optional<Rgb> shown_at(int px, int py) {
        const auto [x, y] = screen_point(px, py);
        return shown_at_screen(x, y);
    }
    std::optional<Rgb> shown_at_screen(int x, int y) {
        const auto shot = test::Screenshot::take(*xvfb_, env_.dir() / "shot.rgb");
        if (!shot) {
            return std::nullopt;
        }
        return shot->at(x, y);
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
    std::optional<test::Xvfb> xvfb_;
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

// A movie of one colour all over, in palette index 1.
void write_colour_movie(const std::filesystem::path& path, Rgb colour) {
    std::vector<uint8_t> palette(768, 0);
    palette[3] = static_cast<uint8_t>(colour.r / 4);
    palette[4] = static_cast<uint8_t>(colour.g / 4);
    palette[5] = static_cast<uint8_t>(colour.b / 4);
    test::write_still_movie(path, palette, std::vector<uint8_t>(SCREEN_BYTES, 1));
}

TEST_F(XvfbTest, AMovieOrPlayListDroppedOnTheWindowIsPlayedNextInTheSameWindow) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler x_libraries_keep_their_own;
#endif
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    std::ofstream(env_.dir() / "c" / "KIVRA3.INI") << "S3\r\n";
    const std::filesystem::path first = env_.dir() / "first" / "FIRST.QVO";
    // A movie in a folder with a dot in its name, played by its whole name.
    const std::filesystem::path second = env_.dir() / "more.films" / "SECOND.QVO";
    // A play list whose movie lies beside it, elsewhere than where qivo started.
    const std::filesystem::path third = env_.dir() / "lists" / "SHOW.LST";
    write_colour_movie(first, red);
    write_colour_movie(second, blue);
    write_colour_movie(third.parent_path() / "THIRD.QVO", green);
    std::ofstream(third) << "THIRD.QVO\r\n";
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(first.parent_path());

    // SDL tells of each hiding of the window as it happens, however briefly.
    std::atomic<int> hidden{0};
    const SDL_EventFilter count_hidden = [](void* count, SDL_Event* event) {
        if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_HIDDEN) {
            ++*static_cast<std::atomic<int>*>(count);
        }
        return 1;
    };
    SDL_AddEventWatch(count_hidden, &hidden);
    // SDL's event queue and its watchers are made here, before the thread that pushes into
    // them starts, and not by the first run while that thread already looks.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // The test's own thread watches the screen and drops the next file once a movie shows;
    // the runs go on in this one, which owns the window.
    const std::vector<std::pair<Rgb, std::filesystem::path>> steps = {
        {red, second}, {blue, third}, {green, {}}};
    std::vector<std::optional<Rgb>> seen;  // each colour in the middle, as it changed
    std::thread watcher([&] {
        const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
        size_t step = 0;
        while (step < steps.size() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(100ms);
            const std::optional<Rgb> middle = shown_at_screen(512, 384);
            if (seen.empty() || seen.back() != middle) {
                seen.push_back(middle);
            }
            if (middle == steps[step].first) {
                if (!steps[step].second.empty()) {
                    SDL_Event drop{};
                    drop.type = SDL_DROPFILE;
                    drop.drop.file = SDL_strdup(steps[step].second.c_str());
                    SDL_PushEvent(&drop);
                }
                ++step;
            }
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    testing::internal::CaptureStdout();
    const int status = play_runs(*host_, "FIRST.QVO");
    const std::string out = testing::internal::GetCapturedStdout();
    watcher.join();
    SDL_DelEventWatch(count_hidden, &hidden);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    const std::filesystem::path played_in = std::filesystem::current_path();
    std::filesystem::current_path(cwd);

    // Three whole runs, each with its banner at the start and at the end.
    EXPECT_EQ(status, 0);
    size_t banners = 0;
    for (size_t at = out.find(PRODUCT_LINE); at != std::string::npos;
         at = out.find(PRODUCT_LINE, at + 1)) {
        ++banners;
    }
    EXPECT_EQ(banners, 6u) << out;
    // Red, blue, then green, with only the black of each run's cleared screen between them;
    // the window went away once, at the end.
    std::vector<std::optional<Rgb>> movies;
    for (const std::optional<Rgb>& colour : seen) {
        if (colour != Rgb{0, 0, 0} && (movies.empty() || movies.back() != colour)) {
            movies.push_back(colour);
        }
    }
    const auto red_at = std::find(movies.begin(), movies.end(), std::optional<Rgb>(red));
    ASSERT_NE(red_at, movies.end());
    EXPECT_EQ(std::vector<std::optional<Rgb>>(red_at, movies.end()),
              (std::vector<std::optional<Rgb>>{red, blue, green}));
    EXPECT_EQ(hidden.load(), 1);
    EXPECT_EQ(played_in, third.parent_path());
}

}  // namespace
}  // namespace qivo
