// Each way of scaling the picture, in a real X server (Xvfb) on SDL's graphics-card renderer and
// on its software one: the player plays a test picture in a 1024x768 and in a 1920x1080 window,
// and the pixels of a screenshot are measured. Skipped where Xvfb or its tools are missing.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "host/still_movie.h"
#include "host/xvfb.h"
#include "platform/host/scale_mode.h"
#include "platform/host/window_geometry.h"
#include "platform/vga.h"
#include "support/programs.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;
using test::Rgb;
using test::Screenshot;

constexpr auto PATIENCE = 30s;  // only a broken window takes this long

// qivo-YYYYMMDD-HHMMSS.png: the name F12 gives its file. (Checked by hand: std::regex draws a
// false maybe-uninitialized warning from GCC 12 in the sanitizer builds.)
bool is_screenshot_name(const std::string& name) {
    const std::string_view form = "qivo-########-######.png";
    if (name.size() != form.size()) {
        return false;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (form[i] == '#' ? !digit : name[i] != form[i]) {
            return false;
        }
    }
    return true;
}

// The test picture's colours.
constexpr uint8_t BLACK = 0, WHITE = 1, FRAME = 2, CIRCLE = 3, BLUE = 4, RED = 5;
const Rgb COLOURS[] = {{0, 0, 0},   {255, 255, 255}, {255, 255, 0},
                       {0, 255, 0}, {0, 0, 255},     {255, 0, 0}};

// Where the parts of the test picture lie, in picture pixels.
struct Area {
    int x0, y0, x1, y1;  // x1, y1 just outside
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr Area CHECKERBOARD{8, 8, 152, 96};  // one-pixel squares of white and black
constexpr Area GRID{160, 8, 312, 96};        // 8x8 blocks of blue and red
constexpr Area WHITE_BLOCK{8, 104, 104, 192};
// A circle as the 4:3 screen shows it: 48 pixels across and 40 lines down from its centre.
constexpr int CIRCLE_X = 160, CIRCLE_Y = 148, CIRCLE_RX = 48, CIRCLE_RY = 40;

// A yellow frame one pixel wide around all of it, so that the picture is found on the screen.
std::vector<uint8_t> test_picture() {
    std::vector<uint8_t> pixels(SCREEN_BYTES, BLACK);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            uint8_t& pixel = pixels[y * SCREEN_WIDTH + x];
            const double cx = (x - CIRCLE_X) / double{CIRCLE_RX};
            const double cy = (y - CIRCLE_Y) / double{CIRCLE_RY};
            if (x == 0 || y == 0 || x == SCREEN_WIDTH - 1 || y == SCREEN_HEIGHT - 1) {
                pixel = FRAME;
            } else if (CHECKERBOARD.holds(x, y)) {
                pixel = (x + y) % 2 == 0 ? BLACK : WHITE;
            } else if (GRID.holds(x, y)) {
                pixel = ((x - GRID.x0) / 8 + (y - GRID.y0) / 8) % 2 == 0 ? BLUE : RED;
            } else if (WHITE_BLOCK.holds(x, y)) {
                pixel = WHITE;
            } else if (cx * cx + cy * cy <= 1.0) {
                pixel = CIRCLE;
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> palette(768, 0);
    for (size_t i = 0; i < std::size(COLOURS); ++i) {
        palette[i * 3] = static_cast<uint8_t>(COLOURS[i].r / 4);
        palette[i * 3 + 1] = static_cast<uint8_t>(COLOURS[i].g / 4);
        palette[i * 3 + 2] = static_cast<uint8_t>(COLOURS[i].b / 4);
    }
    return palette;
}

// The bounding box of the screen pixels that `is` picks; w = 0 when there are none.
Viewport bounding_box(const Screenshot& shot, const std::function<bool(Rgb)>& is) {
    int x0 = shot.width(), y0 = shot.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (is(shot.at(x, y))) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? Viewport{} : Viewport{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The frame's yellow, and in crt also the yellow of its bottom line, darkened by a scan line.
bool yellowish(Rgb c) {
    return c.r >= 128 && c.g >= 128 && c.b < 96;
}
bool dark_yellowish(Rgb c) {
    return c.r >= 64 && c.g >= 64 && c.b < 48;
}
bool greenish(Rgb c) {
    return c.g >= 64 && c.r < 64 && c.b < 64;
}

// What the screen showed of the picture.
struct Look {
    Screenshot shot;
    Viewport picture;  // on the screen

    // The middle of picture pixel (x, y) on the screen.
    int screen_x(int x) const { return picture.x + (2 * x + 1) * picture.w / 640; }
    int screen_y(int y) const { return picture.y + (2 * y + 1) * picture.h / 400; }

    // The lengths of the runs of like pixels (as `kind` sorts them) along the screen from the
    // middle of picture pixel (x, y) to that of the last pixel of the area across (or down),
    // without the first and the last run, which the line cuts.
    std::vector<int> runs(const Area& area, int at, bool across,
                          const std::function<int(Rgb)>& kind) const {
        std::vector<int> lengths;
        const int from = across ? screen_x(area.x0) : screen_y(area.y0);
        const int to = across ? screen_x(area.x1 - 1) : screen_y(area.y1 - 1);
        int last = -1;
        for (int i = from; i <= to; ++i) {
            const int k = kind(across ? shot.at(i, screen_y(at)) : shot.at(screen_x(at), i));
            if (k == last) {
                ++lengths.back();
            } else {
                lengths.push_back(1);
                last = k;
            }
        }
        if (lengths.size() >= 2) {
            lengths.erase(lengths.begin());
            lengths.pop_back();
        }
        return lengths;
    }

    // The picture's sizes of one pixel across and down, from the checkerboard and the grid.
    std::vector<std::vector<int>> all_runs() const {
        const auto light = [](Rgb c) { return c.luma() >= 128 ? 1 : 0; };
        const auto reddish = [](Rgb c) { return c.r > c.b ? 1 : 0; };
        return {runs(CHECKERBOARD, 52, true, light), runs(CHECKERBOARD, 80, false, light),
                runs(GRID, 52, true, reddish), runs(GRID, 236, false, reddish)};
    }

    // Screen lines that are darker than both neighbours, down the middle of the white block.
    int dark_lines_in_white() const {
        const int x = screen_x((WHITE_BLOCK.x0 + WHITE_BLOCK.x1) / 2);
        int dark = 0;
        for (int y = screen_y(WHITE_BLOCK.y0 + 1); y < screen_y(WHITE_BLOCK.y1 - 2); ++y) {
            const int here = shot.at(x, y).luma();
            if (here < 210 && here < shot.at(x, y - 1).luma() && here <= shot.at(x, y + 1).luma()) {
                ++dark;
            }
        }
        return dark;
    }

    bool only_picture_colours() const {
        for (int y = picture.y; y < picture.y + picture.h; ++y) {
            for (int x = picture.x; x < picture.x + picture.w; ++x) {
                if (std::find(std::begin(COLOURS), std::end(COLOURS), shot.at(x, y)) ==
                    std::end(COLOURS)) {
                    return false;
                }
            }
        }
        return true;
    }
};

std::pair<int, int> spread(const std::vector<int>& lengths) {
    if (lengths.empty()) {
        return {0, 0};
    }
    const auto [low, high] = std::minmax_element(lengths.begin(), lengths.end());
    return {*low, *high};
}

// A PNG file's pixels as 8-bit RGB, with its size; nothing when it cannot be read.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        return Rgb{p[0], p[1], p[2]};
    }
};
std::optional<RgbPicture> read_rgb_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

struct Window {
    int width, height;
};
constexpr Window WINDOWS[] = {{1024, 768}, {1920, 1080}};

class ScalingOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tool = test::missing_x_tool()) {
            GTEST_SKIP() << tool << " is not installed";
        }
        xvfb_.emplace(1920, 1080);
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        std::filesystem::create_directories(dir() / "c");
        std::ofstream(dir() / "c" / "KIVRA3.INI") << "S3\r\n";
        test::write_still_movie(dir() / "TEST.QVO", test_palette(), test_picture());
    }

    const std::filesystem::path& dir() const { return scratch_.path(); }

    static std::vector<const char*> renderers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The GL stack keeps memory and threads of its own that the sanitizers would count.
        return {"software"};
#else
        return {"opengl", "software"};
#endif
    }

    // Starts the player on the test movie with these options in a window of this size.
    std::unique_ptr<test::RunningProgram> start(const std::vector<std::string>& options,
                                                Window window, const char* renderer) {
        std::vector<std::string> arguments = options;
        arguments.insert(
            arguments.end(),
            {"--window", std::to_string(window.width) + "x" + std::to_string(window.height),
             "TEST.QVO"});
        return std::make_unique<test::RunningProgram>(
            "qivo", arguments, dir(), dir(),
            std::vector<std::string>{
                "DISPLAY=" + xvfb_->display(), "SDL_VIDEODRIVER=x11",
                std::string("SDL_RENDER_DRIVER=") + renderer, "SDL_AUDIODRIVER=disk",
                "SDL_DISKAUDIOFILE=" + (dir() / "sound.raw").string(),
                "QIVO_DRIVE_C=" + (dir() / "c").string(), "HOME=" + (dir() / "home").string(),
                "XDG_CONFIG_HOME=" + (dir() / "config").string()});
    }

    // The screen once the player shows the picture, which `frame` finds by its frame, at least
    // `width` screen pixels across.
    std::optional<Look> look_at(test::RunningProgram& player, bool (*frame)(Rgb) = yellowish,
                                int width = SCREEN_WIDTH) {
        const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
        while (!player.wait_for_end(0ms) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(200ms);
            auto shot = Screenshot::take(*xvfb_, dir() / "shot.rgb");
            if (!shot || bounding_box(*shot, frame).w < width) {
                continue;
            }
            // Once more, a moment later: the first picture may still have been on its way.
            std::this_thread::sleep_for(300ms);
            shot = Screenshot::take(*xvfb_, dir() / "shot.rgb");
            if (!shot) {
                break;
            }
            return Look{*shot, bounding_box(*shot, frame)};
        }
        ADD_FAILURE() << "no picture; the player said: " << player.err();
        return std::nullopt;
    }

    std::optional<Look> play(const std::vector<std::string>& options, Window window,
                             const char* renderer, bool (*frame)(Rgb) = yellowish) {
        const auto player = start(options, window, renderer);
        return look_at(*player, frame);
    }

    // The picture has the 4:3 shape, fills the window's height or width, centred, and shows the
    // circle round.
    void expect_four_by_three(const Look& look, Window window) {
        const Viewport expected = letterbox(window.width, window.height, true);
        const double shape = double(look.picture.w) / look.picture.h;
        EXPECT_NEAR(shape / (4.0 / 3.0), 1.0, 0.01) << look.picture.w << "x" << look.picture.h;
        EXPECT_NEAR(look.picture.w, expected.w, 1);
        EXPECT_NEAR(look.picture.h, expected.h, 1);
        EXPECT_NEAR(look.picture.x, (xvfb_->width() - window.width) / 2 + expected.x, 1);
        EXPECT_NEAR(look.picture.y, (xvfb_->height() - window.height) / 2 + expected.y, 1);
        const Viewport circle = bounding_box(look.shot, greenish);
        EXPECT_NEAR(double(circle.w) / circle.h, 1.0, 0.03) << circle.w << "x" << circle.h;
    }

    // 4:3, every picture pixel the same size within one screen pixel, and no dark lines.
    void expect_sharp(const Look& look, Window window) {
        expect_four_by_three(look, window);
        for (const std::vector<int>& lengths : look.all_runs()) {
            ASSERT_GT(lengths.size(), 5u);
            const auto [low, high] = spread(lengths);
            EXPECT_LE(high - low, 1) << testing::PrintToString(lengths);
        }
        EXPECT_EQ(look.dark_lines_in_white(), 0);
    }

    test::TempDir scratch_;
    std::optional<test::Xvfb> xvfb_;
};

TEST_F(ScalingOnX, IntegerMakesEveryPixelTheSameWholeBlock) {
    const struct {
        Window window;
        WholeFactors factors;
    } cases[] = {{WINDOWS[0], {3, 3}}, {WINDOWS[1], {4, 5}}};
    for (const char* renderer : renderers()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(renderer) + " " + std::to_string(c.window.width));
            const auto look = play({"--scale", "integer"}, c.window, renderer);
            if (!look) {
                continue;
            }
            EXPECT_EQ(look->picture.w, SCREEN_WIDTH * c.factors.x);
            EXPECT_EQ(look->picture.h, SCREEN_HEIGHT * c.factors.y);
            EXPECT_EQ(look->picture.x,
                      (xvfb_->width() - look->picture.w) / 2);  // centred in a centred window
            EXPECT_EQ(look->picture.y, (xvfb_->height() - look->picture.h) / 2);
            const std::vector<std::vector<int>> runs = look->all_runs();
            const int expected[] = {c.factors.x, c.factors.y, 8 * c.factors.x, 8 * c.factors.y};
            for (size_t i = 0; i < runs.size(); ++i) {
                ASSERT_GT(runs[i].size(), 5u) << i;
                EXPECT_EQ(spread(runs[i]), std::make_pair(expected[i], expected[i])) << i;
            }
            EXPECT_TRUE(look->only_picture_colours());
        }
    }
}

TEST_F(ScalingOnX, SharpKeepsEveryPixelWithinOneScreenPixelOfTheOthers) {
    for (const char* renderer : renderers()) {
        for (const Window window : WINDOWS) {
            SCOPED_TRACE(std::string(renderer) + " " + std::to_string(window.width));
            // The default mode.
            const auto look = play({}, window, renderer);
            if (look) {
                expect_sharp(*look, window);
            }
        }
    }
}

TEST_F(ScalingOnX, SharpFollowsTheWindowToANewSize) {
    for (const char* renderer : renderers()) {
        SCOPED_TRACE(renderer);
        const auto player = start({}, WINDOWS[0], renderer);
        ASSERT_TRUE(look_at(*player));
        // To the whole screen, which is the larger window.
        const Window window = WINDOWS[1];
        ASSERT_EQ(xvfb_->run("xdotool search --name QIVO windowmove %1 0 0 windowsize %1 " +
                             std::to_string(window.width) + " " + std::to_string(window.height)),
                  0);
        const auto look =
            look_at(*player, yellowish, letterbox(window.width, window.height, true).w - 1);
        if (look) {
            expect_sharp(*look, window);
        }
    }
}

TEST_F(ScalingOnX, NearestScalesStraightToFourByThreeWithThePicturesOwnColours) {
    for (const char* renderer : renderers()) {
        for (const Window window : WINDOWS) {
            SCOPED_TRACE(std::string(renderer) + " " + std::to_string(window.width));
            const auto look = play({"--scale", "nearest"}, window, renderer);
            if (!look) {
                continue;
            }
            expect_four_by_three(*look, window);
            for (const std::vector<int>& lengths : look->all_runs()) {
                const auto [low, high] = spread(lengths);
                EXPECT_LE(high - low, 1) << testing::PrintToString(lengths);
            }
            EXPECT_TRUE(look->only_picture_colours());
        }
    }
}

TEST_F(ScalingOnX, CrtDrawsADarkLineThroughEveryPictureLine) {
    // Set in the configuration file this time.
    std::filesystem::create_directories(dir() / "config" / "qivo");
    std::ofstream(dir() / "config" / "qivo" / "qivo.conf") << "scale = crt\n";
    for (const char* renderer : renderers()) {
        for (const Window window : WINDOWS) {
            SCOPED_TRACE(std::string(renderer) + " " + std::to_string(window.width));
            const auto look = play({}, window, renderer, dark_yellowish);
            if (!look) {
                continue;
            }
            expect_four_by_three(*look, window);
            // One dark line for each of the 85 picture lines that the measure crosses.
            EXPECT_NEAR(look->dark_lines_in_white(), 85, 1);
        }
    }
}

TEST_F(ScalingOnX, F12WritesTheWindowAsShownToThePicturesFolder) {
    std::filesystem::create_directories(dir() / "config");
    std::ofstream(dir() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Shots\"\n";
    const Window window = WINDOWS[0];
    const auto player = start({"--scale", "crt"}, window, renderers().front());
    const auto look = look_at(*player, dark_yellowish);
    ASSERT_TRUE(look);
    const int left = (xvfb_->width() - window.width) / 2;
    const int top = (xvfb_->height() - window.height) / 2;
    // Keys go to the window under the pointer.
    ASSERT_EQ(xvfb_->run("xdotool mousemove " + std::to_string(left + 10) + " " +
                         std::to_string(top + 10) + " key F12"),
              0);
    const std::string said = "screenshot written to ";
    std::string err;
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    while ((err = player->err()).find(said) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
    }
    const size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    const std::filesystem::path file =
        err.substr(at + said.size(), err.find('\n', at) - at - said.size());
    // xdg-user-dir names the folder where it is installed; ~/Pictures stands in elsewhere.
    const std::filesystem::path folder =
        dir() / "home" / (test::installed("xdg-user-dir") ? "Shots" : "Pictures");
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_TRUE(is_screenshot_name(file.filename().string())) << file;

    const auto png = read_rgb_png(file);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, window.width);
    ASSERT_EQ(png->height, window.height);
    int differ = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            differ += png->at(x, y) == look->shot.at(left + x, top + y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differ, 0) << "of " << window.width * window.height << " pixels";

    // A second one gets a name of its own.
    ASSERT_EQ(xvfb_->run("xdotool key F12"), 0);
    while (std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator()) < 2 &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains(file.filename().string()));
}

}  // namespace
}  // namespace qivo
