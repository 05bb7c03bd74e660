// The window: what it shows and when, and the keys and mouse that come through it. SDL's
// offscreen driver stands in for a display; the VGA's clock is the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "host/host_env.h"
#include "platform/host/idle_pacer.h"
#include "platform/host/output_gain.h"
#include "platform/host/sdl_display.h"
#include "platform/host/sdl_mouse.h"
#include "platform/host/sdl_session.h"
#include "platform/host/sdl_video.h"
#include "platform/host/vga_timing.h"

namespace qivo {
namespace {

TEST(DacTo8Bit, StretchesSixBitsToFullScale) {
    const struct {
        uint8_t six;
        uint8_t eight;
    } cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}, {0x40 | 5, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(dac_to_8bit(c.six), c.eight) << int{c.six};
    }
}

TEST(RetracePhase, OpensEachFrameOfA70HzDisplay) {
    const HostNanos frame_one = 14'285'715;  // 1/70 s, rounded up
    const struct {
        HostNanos at;
        int64_t frame;
        bool in_retrace;
        HostNanos until_next;
    } cases[] = {
        {0, 0, true, frame_one},
        {RETRACE_LENGTH - 1, 0, true, frame_one - RETRACE_LENGTH + 1},
        {RETRACE_LENGTH, 0, false, frame_one - RETRACE_LENGTH},
        {frame_one - 1, 0, false, 1},
        {frame_one, 1, true, 14'285'714},
        {NANOS_PER_SECOND_HOST, 70, true, frame_one},  // one second: exactly frame 70
        // An hour on, the retrace still opens exactly on the frame: no drift.
        {3600 * NANOS_PER_SECOND_HOST, 252'000, true, frame_one},
        {3600 * NANOS_PER_SECOND_HOST - 1, 251'999, false, 1},
    };
    for (const auto& c : cases) {
        const RetracePhase phase = retrace_phase(c.at);
        EXPECT_EQ(phase.frame, c.frame) << c.at;
        EXPECT_EQ(phase.in_retrace, c.in_retrace) << c.at;
        EXPECT_EQ(phase.until_next, c.until_next) << c.at;
    }
}

// The window's parts, with a clock the test moves.
class WindowTest : public ::testing::Test {
protected:
    static constexpr HostNanos FRAME = 14'285'715;

    WindowTest() {
        display_ = std::make_unique<SdlDisplay>(sdl_, pacer_,
                                                DisplayOptions{true, "test", 1280, 800}, &gain_);
        vga_ = std::make_unique<SdlVga>(
            *display_, pacer_, [this] { return now_; },
            [this](HostNanos, HostNanos deadline, uint64_t) { return sleep_until(deadline); });
        console_ = std::make_unique<SdlConsole>(*display_, *vga_, pacer_);
        mouse_ = std::make_unique<SdlMouse>(*display_, *vga_, pacer_);
    }

    // A poll's sleep: the clock moves to its deadline at once. One that only a wake could end
    // cannot be slept here, and the poll returns.
    bool sleep_until(HostNanos deadline) {
        sleeps_.push_back(deadline);
        if (deadline == IdlePacer::NEVER) {
            return false;
        }
        now_ = std::max(now_, deadline);
        return true;
    }

    // Moves the clock into the next displayed frame and lets the devices poll.
    void next_frame() {
        now_ += FRAME;
        vga_->service();
    }
    uint32_t shown(int x, int y) const { return display_->last_frame()[y * 320 + x]; }
    void push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        now_ += 2 * SdlVga::PUMP_INTERVAL;  // due for the next pump
    }
    SDL_Event window_event(uint8_t what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        event.window.windowID = SDL_GetWindowID(display_->window());
        return event;
    }
    SDL_Event key_event(SDL_Scancode key, uint16_t modifiers, bool repeat = false) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = key;
        event.key.keysym.mod = modifiers;
        return event;
    }
    SDL_Event motion_event(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }
    SDL_Event button_event(bool down, uint8_t button, int x, int y) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.x = x;
        event.button.y = y;
        return event;
    }
    SDL_Event drop_event(const std::filesystem::path& path) {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(path.c_str());  // the display frees it, as SDL's own
        return event;
    }
    std::vector<uint8_t> read_keys() {
        std::vector<uint8_t> bytes;
        while (console_->key_waiting()) {
            bytes.push_back(console_->read_key());
        }
        return bytes;
    }

    test::HostEnvironment env_;
    static constexpr HostNanos EPOCH = 1'000'000'000'000;  // the VGA's first look at the clock
    HostNanos now_ = EPOCH;
    std::vector<HostNanos> sleeps_;
    SdlSession sdl_;
    IdlePacer pacer_;
    OutputGain gain_;
    std::unique_ptr<SdlDisplay> display_;
    std::unique_ptr<SdlVga> vga_;
    std::unique_ptr<SdlConsole> console_;
    std::unique_ptr<SdlMouse> mouse_;
};

TEST_F(WindowTest, ShowsTheScreenThroughTheDacAtTheRetraceOnlyWhenItChanged) {
    EXPECT_FALSE(display_->has_window());  // nothing until the program asks for graphics
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    ASSERT_TRUE(display_->has_window());
    EXPECT_TRUE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_SHOWN);

    vga_->dac_write_index(1);
    for (int value : {63, 32, 0, /* entry 2: */ 1, 16, 62}) {
        vga_->dac_write_data(static_cast<uint8_t>(value));
    }
    vga_->screen()[20 * 320 + 10] = 1;
    vga_->screen()[199 * 320 + 319] = 2;
    next_frame();
    ASSERT_EQ(display_->presents(), 1u);
    EXPECT_EQ(shown(10, 20), 0xFF8200u);
    EXPECT_EQ(shown(319, 199), 0x0441FBu);
    EXPECT_EQ(shown(0, 0), 0x000000u);

    // Drawn between retraces: shown at the next one, not before.
    vga_->screen()[0] = 1;
    vga_->service();
    EXPECT_EQ(display_->presents(), 1u);
    next_frame();
    EXPECT_EQ(display_->presents(), 2u);
    EXPECT_EQ(shown(0, 0), 0xFF8200u);

    // Nothing changed: nothing drawn.
    next_frame();
    next_frame();
    EXPECT_EQ(display_->presents(), 2u);

    // A palette change alone is shown.
    vga_->dac_write_index(1);
    vga_->dac_write_data(0);
    next_frame();
    EXPECT_EQ(display_->presents(), 3u);
    EXPECT_EQ(shown(0, 0), 0x008200u);
    uint8_t red = 9, green = 9, blue = 9;
    vga_->read_dac(1, red, green, blue);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 32);
    EXPECT_EQ(blue, 0);

    // The text mode hides the window and shows nothing more.
    vga_->set_mode(VIDEO_MODE_TEXT);
    EXPECT_TRUE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_HIDDEN);
    vga_->screen()[5] = 7;
    next_frame();
    EXPECT_EQ(display_->presents(), 3u);

    // Back in graphics the cleared screen is shown even though it looks as before.
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    EXPECT_EQ(vga_->screen()[5], 0);
    next_frame();
    EXPECT_EQ(display_->presents(), 4u);
    EXPECT_EQ(shown(10, 20), 0x000000u);
}

TEST_F(WindowTest, AnIdlePollSleepsToTheRetraceOfAChangedPictureAndOnUntilASoundIsHeard) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    vga_->dac_write_index(1);
    for (int value : {63, 0, 0}) {
        vga_->dac_write_data(static_cast<uint8_t>(value));
    }
    next_frame();  // the cleared screen shown
    next_frame();  // and again for the window's first events, which ask it to be drawn
    EXPECT_FALSE(console_->key_waiting());  // the pass did something: no sleep
    EXPECT_FALSE(console_->key_waiting());  // nothing at all to wait for: only a wake ends it
    EXPECT_EQ(sleeps_, std::vector<HostNanos>{IdlePacer::NEVER});
    sleeps_.clear();

    // Drawn between retraces, with a sound completion heard 30 ms on.
    const uint64_t presents = display_->presents();
    vga_->screen()[0] = 1;
    const HostNanos retrace = now_ + retrace_phase(now_ - EPOCH).until_next;
    const HostNanos heard = now_ + 30'000'000;
    pacer_.wake_at(heard);
    EXPECT_FALSE(console_->key_waiting());
    // The picture went out at its retrace without the loop; the loop was woken for the sound.
    EXPECT_EQ(sleeps_, (std::vector<HostNanos>{retrace, heard}));
    EXPECT_EQ(display_->presents(), presents + 1);
    EXPECT_EQ(shown(0, 0), 0xFF0000u);

    // The pass that answers the sound is followed by one more (reading ahead) before a sleep.
    sleeps_.clear();
    EXPECT_FALSE(console_->key_waiting());
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_FALSE(console_->key_waiting());
    EXPECT_EQ(sleeps_, std::vector<HostNanos>{IdlePacer::NEVER});
}

TEST_F(WindowTest, InputStatusFollowsTheRetrace) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    const HostNanos start = now_;
    EXPECT_EQ(vga_->input_status(), INPUT_STATUS_RETRACE);  // the epoch opens a frame
    now_ = start + RETRACE_LENGTH;
    EXPECT_EQ(vga_->input_status(), 0);
    now_ = start + FRAME - 1;
    EXPECT_EQ(vga_->input_status(), 0);
    now_ = start + FRAME;
    EXPECT_EQ(vga_->input_status(), INPUT_STATUS_RETRACE);
}

TEST_F(WindowTest, KeysArriveAsDosCodesAndRepeatWhileHeld) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    push(key_event(SDL_SCANCODE_UP, KMOD_NONE));
    push(key_event(SDL_SCANCODE_A, KMOD_NONE));
    push(key_event(SDL_SCANCODE_A, KMOD_NONE, true));
    push(key_event(SDL_SCANCODE_A, KMOD_NONE, true));
    push(key_event(SDL_SCANCODE_SPACE, KMOD_NONE));
    EXPECT_EQ(read_keys(), (std::vector<uint8_t>{0, 72, 'a', 'a', 'a', ' '}));
}

TEST_F(WindowTest, AltEnterTogglesFullScreenAndGivesNoKey) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    push(key_event(SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_TRUE(read_keys().empty());
    const bool full = (SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                      SDL_WINDOW_FULLSCREEN_DESKTOP;
    EXPECT_TRUE(full);
    push(key_event(SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_TRUE(read_keys().empty());
    EXPECT_FALSE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(WindowTest, F11AndMAreTheWindowsOwnKeys) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    push(key_event(SDL_SCANCODE_F11, KMOD_NONE));
    push(key_event(SDL_SCANCODE_M, KMOD_NONE));
    EXPECT_TRUE(read_keys().empty());
    EXPECT_TRUE((SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_TRUE(gain_.muted());
    EXPECT_EQ(gain_.level(), 0);

    push(key_event(SDL_SCANCODE_F11, KMOD_NONE));
    push(key_event(SDL_SCANCODE_M, KMOD_LSHIFT));
    push(key_event(SDL_SCANCODE_M, KMOD_NONE, true));  // held: switches once
    EXPECT_TRUE(read_keys().empty());
    EXPECT_FALSE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_FALSE(gain_.muted());
    EXPECT_EQ(gain_.level(), 100);

    // Ctrl+M is the DOS Enter, and stays the program's.
    push(key_event(SDL_SCANCODE_M, KMOD_LCTRL));
    EXPECT_EQ(read_keys(), std::vector<uint8_t>{13});
    EXPECT_FALSE(gain_.muted());
}

TEST_F(WindowTest, ADroppedFileEndsTheRunAsEscDoesAndKeepsTheWindowForTheNext) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    const std::filesystem::path movie = env_.dir() / "NEXT.QVO";
    std::ofstream(movie) << "a movie";

    // What cannot be played is not taken.
    testing::internal::CaptureStderr();
    push(drop_event(env_.dir() / "MISSING.QVO"));
    push(drop_event(env_.dir()));
    EXPECT_TRUE(read_keys().empty());
    const std::string said = testing::internal::GetCapturedStderr();
    for (const auto& name : {env_.dir() / "MISSING.QVO", env_.dir()}) {
        EXPECT_NE(said.find("cannot play " + name.string() + ": not a file that can be read"),
                  std::string::npos)
            << said;
    }

    // Esc after the keys typed before, and again once they are gone while the run goes on.
    push(key_event(SDL_SCANCODE_A, KMOD_NONE));
    push(drop_event(movie));
    EXPECT_EQ(read_keys(), (std::vector<uint8_t>{'a', 27}));
    std::this_thread::sleep_for(std::chrono::milliseconds(SdlDisplay::DROP_ESC_REPEAT_MS + 50));
    now_ += 2 * SdlVga::PUMP_INTERVAL;
    EXPECT_EQ(read_keys(), std::vector<uint8_t>{27});

    // The text mode that ends the run leaves the window up; the next run gets the file once,
    // and no key of the last.
    vga_->set_mode(VIDEO_MODE_TEXT);
    EXPECT_TRUE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_SHOWN);
    EXPECT_EQ(display_->take_dropped_file(), std::filesystem::absolute(movie));
    EXPECT_FALSE(display_->keys().waiting());
    EXPECT_EQ(display_->take_dropped_file(), std::nullopt);

    // Closing the window after a drop ends the program: nothing is played next.
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    push(drop_event(movie));
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(read_keys(), (std::vector<uint8_t>{27, 27}));  // one Esc each
    EXPECT_EQ(display_->take_dropped_file(), std::nullopt);
    vga_->set_mode(VIDEO_MODE_TEXT);
    EXPECT_TRUE(SDL_GetWindowFlags(display_->window()) & SDL_WINDOW_HIDDEN);
}

TEST_F(WindowTest, ClosingTheWindowPressesEsc) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(read_keys(), std::vector<uint8_t>{27});
}

TEST_F(WindowTest, TheMousePointsIntoThePictureWhateverTheWindow) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    ASSERT_EQ(mouse_->reset(), 0xFFFF);
    uint16_t buttons = 9, column = 0, line = 0;
    mouse_->read(buttons, column, line);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(column, 320);  // the driver starts in the middle
    EXPECT_EQ(line, 100);

    // 1280x800 shows the 4:3 picture at x 106..1172.
    push(motion_event(106 + 1066, 799));
    push(button_event(true, SDL_BUTTON_LEFT, 106 + 1066, 799));
    mouse_->read(buttons, column, line);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(column, 639);
    EXPECT_EQ(line, 199);
    push(button_event(false, SDL_BUTTON_LEFT, 10, 0));  // let go in the left border
    mouse_->read(buttons, column, line);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(line, 0);

    // A position the program sets holds until the mouse moves, inside the ranges.
    mouse_->set_column_range(200, 100);  // given the wrong way round
    mouse_->set_line_range(10, 50);
    mouse_->set_position(20, 120);
    mouse_->read(buttons, column, line);
    EXPECT_EQ(column, 100);
    EXPECT_EQ(line, 50);
    push(motion_event(106 + 533, 400));  // the middle of the picture
    mouse_->read(buttons, column, line);
    EXPECT_EQ(column, 200);
    EXPECT_EQ(line, 50);

    mouse_->set_motion_ratio(4, 4);
    EXPECT_EQ(mouse_->ratio_horizontal(), 4);
    // A reset gives the whole screen back.
    mouse_->reset();
    push(motion_event(106 + 533, 400));
    mouse_->read(buttons, column, line);
    EXPECT_EQ(column, 319);
    EXPECT_EQ(line, 100);
}

TEST_F(WindowTest, AClickShorterThanAPollIsNotLost) {
    vga_->set_mode(VIDEO_MODE_GRAPHICS);
    ASSERT_EQ(mouse_->reset(), 0xFFFF);
    push(button_event(true, SDL_BUTTON_RIGHT, 5, 5));
    push(button_event(false, SDL_BUTTON_RIGHT, 5, 5));
    uint16_t buttons = 0, column = 0, line = 0;
    mouse_->read(buttons, column, line);
    EXPECT_EQ(buttons, 2);
    mouse_->read(buttons, column, line);
    EXPECT_EQ(buttons, 0);
}

TEST(SdlSession, FallsBackToAnUnseenDriverWithAWordWhenNoDisplayOpens) {
    test::HostEnvironment env;
    setenv("SDL_VIDEODRIVER", "no-such-display", 1);
    SdlSession sdl;
    testing::internal::CaptureStderr();
    const bool started = sdl.start_video();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    EXPECT_TRUE(sdl.video_is_unseen());
    EXPECT_NE(said.find("no display could be opened"), std::string::npos) << said;
    EXPECT_NE(said.find("offscreen"), std::string::npos) << said;
}

}  // namespace
}  // namespace qivo
