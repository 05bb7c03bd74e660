/*
 * Exercises the control panel on a simulated PC: key handling, mouse hits and the click latch, the
 * pointer sprite and the rows that hide it, the command table, snapshots, and running with no
 * panel picture or no mouse. PanelRig puts the panel in front of RecordingControls, a recorder
 * standing for the engine, sound and presentation, so each test reads the call log, the volumes
 * sent and the screen bytes. PlayingRig instead wires the real reader, presenter, audio stream and
 * engine, starts them in run order, plays a generated movie, and checks the snapshot file written
 * and the sound heard. Each test builds its own rig, so no state passes from one test to the next.
 */
#include "player/control_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "base/error_record.h"
#include "codec/panel_image.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/sim/sim_machine.h"
#include "player/engine.h"
#include "player/panel_strip.h"
#include "player/pcx.h"
#include "sound/audio_stream.h"
#include "sound/sound_device.h"
#include "support/e2e_movies.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo {

// A play mode in a failure message, by its number.
static std::ostream& operator<<(std::ostream& out, PlayMode mode) {
    // An enum class has no implicit conversion to int, so the cast is needed before gtest can
    // stream it.
    return out << static_cast<int>(mode);
}

namespace {

// Stands for the engine, the sound stream and the presentation: it keeps the play mode, logs
// every call, and redraws a picture of its own as the presentation would.
class RecordingControls : public PanelControls {
public:
    explicit RecordingControls(Vga& vga) : vga_(vga), picture_(SCREEN_BYTES) {
        for (size_t i = 0; i < picture_.size(); ++i) {
            // Each pixel is 16 plus (row + column/7) mod 200, so every value lies in 16..215. It
            // is never 0, the frame colour 1, or the pointer colours 2 and 3 seen in these tests,
            // so a check can tell picture bytes from panel, frame and pointer bytes. Example: i =
            // 330 is row 1, column 10, giving 16 + (1 + 1) = 18.
            picture_[i] = static_cast<uint8_t>(16 + (i / 320 + i % 320 / 7) % 200);
        }
        // set_change_map tells this map apart from others only by its address.
        panel_map_.fill(1);
    }

    PlayMode play_mode() const override { return mode; }
    bool set_play_mode(PlayMode m) override {
        log.push_back("mode " + std::to_string(static_cast<int>(m)));
        mode = m;
        return true;
    }
    bool step_back() override {
        log.push_back("step_back");
        return true;
    }
    bool step_frame() override {
        log.push_back("step_frame");
        return true;
    }
    bool forward_step() override {
        log.push_back("forward_step");
        // Lets a case choose what forward_step reports. The command table shows that a true result
        // is followed by a switch back to stop, while a false one leaves fast forward on.
        return forward_step_result;
    }
    uint16_t panel_cut_line() const override { return cut_line; }
    const ChangeMap* panel_map() const override { return &panel_map_; }
    void stop_audio() override { log.push_back("stop_audio"); }
    void resume_audio_at_shown() override { log.push_back("resume_audio"); }
    void set_volume(uint16_t volume) override { volumes.push_back(volume); }
    void set_change_map(const ChangeMap* map) override {
        // Logs "map all" for null, "map panel" for this object's own map, and "map ?" for any
        // other pointer, so the log shows which map the panel put in force.
        log.push_back(map == nullptr ? "map all" : map == &panel_map_ ? "map panel" : "map ?");
    }
    void redraw_picture() override {
        log.push_back("redraw");
        // Copies the whole screen, the strip's lines included. After the panel is hidden, the
        // screen can therefore be compared byte for byte with picture().
        std::memcpy(vga_.screen(), picture_.data(), SCREEN_BYTES);
    }
    // The movie's picture, as a redraw puts it on the screen.
    const std::vector<uint8_t>& picture() const { return picture_; }
    // Puts the picture up without logging, so setup leaves both the log and the volume list empty.
    void draw_picture() { std::memcpy(vga_.screen(), picture_.data(), SCREEN_BYTES); }

    PlayMode mode = PlayMode::PLAY;
    bool forward_step_result = true;
    uint16_t cut_line = 180;
    std::vector<std::string> log;
    std::vector<uint16_t> volumes;

private:
    Vga& vga_;
    std::vector<uint8_t> picture_;
    ChangeMap panel_map_{};
};

// The control strip's picture at the start of a run: read whole, there but unreadable, or
// nowhere at all.
enum class PanelFile { GOOD, UNREADABLE, NONE };

// Holds a ControlPanel and everything it is built on. Members are constructed in declaration
// order, and each later one takes references to earlier ones, so sim must come first and panel
// last. Reordering them would hand out references to objects not yet constructed.
struct PanelRig {
    SimMachine sim;
    Screen screen{sim.vga};
    RecordingControls controls{sim.vga};
    PcxSnapshot snapshot{sim.files, screen, sim.console, "C:\\"};
    PanelImage image{sim.files};
    ControlPanel panel{sim.console, sim.mouse, screen, controls, snapshot, image};

    // The panel file is placed, or made to fail on opening, before load_panel reads it. The mouse
    // driver's presence is set before enable_pointer, and graphics mode is entered first. The
    // picture is drawn last, so every test starts with the panel hidden, the log empty and the
    // screen equal to picture().
    explicit PanelRig(PanelFile panel_file = PanelFile::GOOD, bool with_mouse = true) {
        if (panel_file != PanelFile::NONE) {
            sim.put_file("vcr.pcx", codec::make_panel_pcx());
        }
        if (panel_file == PanelFile::UNREADABLE) {
            // Opening the file then fails, which sends load_panel down the unreadable path whose
            // message ControlPanelWithoutImage checks.
            sim.files.faults().fail_open = "VCR.PCX";
        }
        sim.mouse.present = with_mouse;
        panel.load_panel();
        screen.enter_graphics_mode();
        panel.enable_pointer();
        panel.begin_play_loop();
        controls.draw_picture();
    }

    // Queues the codes at the simulated clock's present time and runs one keyboard poll. The
    // result is the button that an Enter pressed, or 0.
    uint16_t key(std::initializer_list<uint8_t> codes) {
        sim.console.type_at(sim.clock.now(), codes);
        return panel.poll_keyboard();
    }
    // An extended key arrives as a 0 followed by its scan code.
    uint16_t extended(uint8_t scan) { return key({0, scan}); }
    // One pass of the loop's mouse work, the mouse at screen column x (the driver's 2x).
    uint16_t mouse_at(uint16_t x, uint16_t y, uint16_t buttons) {
        // The driver is set for columns 0..639, as DriverIsSetUpForAHalvedColumn checks, so the
        // screen column is doubled: screen column 45 becomes driver column 90. Tracking runs
        // before the poll, in the same order as one pass of the loop.
        sim.mouse.move(static_cast<uint16_t>(x * 2), y);
        sim.mouse.hold(buttons);
        panel.track_pointer();
        return panel.poll_mouse();
    }
    // The screen is 320 one-byte pixels per row, so (x, y) is at y*320 + x.
    uint8_t pixel(int x, int y) { return sim.vga.screen()[y * 320 + x]; }
    // The colour of button n's frame, or -1 when its pixels disagree.
    int frame_colour(uint16_t n) {
        // Takes the top-left corner's colour, then checks the top and bottom rows across the
        // button's width and the left and right columns down its height. Any pixel off that colour
        // gives -1, so a partly drawn or covered frame never passes.
        const int colour = pixel(button_left(n), BUTTON_TOP);
        for (int x = button_left(n); x <= button_right(n); ++x) {
            if (pixel(x, BUTTON_TOP) != colour || pixel(x, BUTTON_BOTTOM) != colour) {
                return -1;
            }
        }
        for (int y = BUTTON_TOP; y <= BUTTON_BOTTOM; ++y) {
            if (pixel(button_left(n), y) != colour || pixel(button_right(n), y) != colour) {
                return -1;
            }
        }
        return colour;
    }
};

TEST(ControlPanelKeys, VolumeStepsBy256BetweenZeroAnd7FFF) {
    PanelRig rig;
    EXPECT_EQ(rig.panel.volume_level(), 0x7FFF);
    EXPECT_EQ(rig.extended(KEY_DOWN), 0);
    EXPECT_EQ(rig.panel.volume_level(), 0x7EFF);
    // Volume starts at 0x7FFF and each press moves it by 256. After 127 more presses down it
    // stands at 0x7FFF − 128×256 + 256 = 0xFF, and the 128th press down would go below zero, so it
    // clamps to 0.
    for (int i = 1; i < 128; ++i) {
        rig.extended(KEY_DOWN);
    }
    EXPECT_EQ(rig.panel.volume_level(), 0);
    rig.extended(KEY_DOWN);
    EXPECT_EQ(rig.panel.volume_level(), 0);

    std::vector<uint16_t> ups;
    // Going up from 0, ups[126] reaches 0x7F00. The next step would be 0x8000, so it clamps to
    // 0x7FFF and stays there.
    for (int i = 0; i < 129; ++i) {
        rig.extended(KEY_UP);
        ups.push_back(rig.panel.volume_level());
    }
    EXPECT_EQ(ups[0], 0x0100);
    EXPECT_EQ(ups[1], 0x0200);
    EXPECT_EQ(ups[126], 0x7F00);
    EXPECT_EQ(ups[127], 0x7FFF);
    EXPECT_EQ(ups[128], 0x7FFF);
    // Every press tells the sound stream, clamped or not.
    ASSERT_EQ(rig.controls.volumes.size(), 129u + 129u);
    // The first 129 entries come from the presses down, so only the later ones are compared with
    // ups.
    EXPECT_EQ(std::vector<uint16_t>(rig.controls.volumes.begin() + 129, rig.controls.volumes.end()),
              ups);
    // Volume keys alone never bring the panel up.
    EXPECT_FALSE(rig.panel.panel_shown());
}

TEST(ControlPanelKeys, HighlightMovesAndWrapsOnlyWhileThePanelIsShown) {
    PanelRig rig;
    const std::vector<uint8_t> before = rig.sim.vga.screen_copy();
    // Hidden: cursor left, right, Tab and Enter do nothing at all.
    EXPECT_EQ(rig.extended(KEY_LEFT), 0);
    EXPECT_EQ(rig.extended(KEY_RIGHT), 0);
    EXPECT_EQ(rig.key({KEY_TAB}), 0);
    EXPECT_EQ(rig.key({KEY_ENTER}), 0);
    EXPECT_EQ(rig.panel.selected_button(), 3);
    EXPECT_EQ(rig.sim.vga.screen_copy(), before);
    EXPECT_TRUE(rig.controls.log.empty());

    // Space shows the panel and returns 0. Button 3 is the one highlighted from the start.
    EXPECT_EQ(rig.key({KEY_SPACE}), 0);
    ASSERT_TRUE(rig.panel.panel_shown());
    EXPECT_EQ(rig.frame_colour(3), 1);

    struct Step {
        std::initializer_list<uint8_t> codes;
        uint16_t selected;
    };
    // Left wraps from 1 to 8 and right wraps from 8 to 1. Tab moves the same way as right, and the
    // frame colour follows the highlight at every step.
    const Step steps[] = {
        {{0, KEY_LEFT}, 2},  {{0, KEY_LEFT}, 1},  {{0, KEY_LEFT}, 8},
        {{0, KEY_RIGHT}, 1}, {{0, KEY_LEFT}, 8},  {{KEY_TAB}, 1},
        {{KEY_TAB}, 2},      {{0, KEY_RIGHT}, 3}, {{0, 71}, 3},  // another extended key: nothing
        {{'a'}, 3},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(rig.key(step.codes), 0);
        EXPECT_EQ(rig.panel.selected_button(), step.selected);
        for (uint16_t n = 1; n <= 8; ++n) {
            EXPECT_EQ(rig.frame_colour(n), n == step.selected ? 1 : 0) << "button " << n;
        }
    }
    // Enter reports the highlighted button rather than running it: first 3, then 2 after one press
    // left.
    EXPECT_EQ(rig.key({KEY_ENTER}), 3);
    rig.extended(KEY_LEFT);
    EXPECT_EQ(rig.key({KEY_ENTER}), 2);
}

TEST(ControlPanelKeys, SpaceEscAndVolumeWorkWhetherShownOrNot) {
    PanelRig rig;
    rig.controls.cut_line = 172;
    rig.extended(KEY_DOWN);
    // Esc asks for QUIT through set_play_mode even while the panel is hidden.
    rig.key({KEY_ESC});
    EXPECT_EQ(rig.controls.mode, PlayMode::QUIT);

    rig.controls.log.clear();
    rig.key({KEY_SPACE});
    ASSERT_TRUE(rig.panel.panel_shown());
    EXPECT_EQ(rig.controls.log, std::vector<std::string>{"map panel"});
    // The band from the cut to the strip is cleared, the strip drawn with button 3 lit, and
    // the pointer sits at the mouse's place (the top-left corner until it moves).
    const std::vector<uint8_t> strip = draw_panel_strip();
    for (int y = 172; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(rig.pixel(x, y), 0) << x << "," << y;
        }
    }
    for (int y = 180; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool on_frame_3 = x >= 104 && x <= 125 && y >= 184 && y <= 195 &&
                                    (x == 104 || x == 125 || y == 184 || y == 195);
            ASSERT_EQ(rig.pixel(x, y), on_frame_3 ? 1 : strip[(y - 180) * 320 + x])
                << x << "," << y;
        }
    }
    EXPECT_TRUE(rig.panel.pointer_shown());
    // The pointer's image lies at the mouse's place, still 0,0, with colour 3 at its corner and 2
    // one pixel in.
    EXPECT_EQ(rig.pixel(0, 0), 3);
    EXPECT_EQ(rig.pixel(1, 1), 2);

    // One press up from 0x7EFF lands exactly on 0x7FFF, so no clamping is involved here.
    rig.extended(KEY_UP);
    EXPECT_EQ(rig.panel.volume_level(), 0x7FFF);
    // The mode is set back to PLAY, so Esc's effect while the panel is shown can be seen.
    rig.controls.mode = PlayMode::PLAY;
    rig.key({KEY_ESC});
    EXPECT_EQ(rig.controls.mode, PlayMode::QUIT);

    rig.controls.log.clear();
    rig.key({KEY_SPACE});
    EXPECT_FALSE(rig.panel.panel_shown());
    EXPECT_FALSE(rig.panel.pointer_shown());
    // Hiding the panel also frees the pointer sprite.
    EXPECT_EQ(rig.panel.pointer_sprite(), nullptr);
    EXPECT_EQ(rig.controls.log, (std::vector<std::string>{"map all", "redraw"}));
    // What the redraw does not reach, the strip's lines, is cleared.
    EXPECT_EQ(rig.sim.vga.screen_copy(), rig.controls.picture());
}

TEST(ControlPanelKeys, OneKeyActsPerPassAndTheRestIsDropped) {
    PanelRig rig;
    // Eight codes are queued. The first poll acts on the first extended down alone and empties the
    // buffer, so the second poll finds nothing, and neither Space nor Esc ever acts.
    rig.sim.console.type_at(rig.sim.clock.now(),
                            {0, KEY_DOWN, 0, KEY_DOWN, KEY_SPACE, 0, KEY_SPACE, KEY_ESC});
    EXPECT_EQ(rig.panel.poll_keyboard(), 0);
    EXPECT_EQ(rig.panel.volume_level(), 0x7EFF);
    EXPECT_FALSE(rig.sim.console.key_waiting());
    EXPECT_EQ(rig.panel.poll_keyboard(), 0);
    EXPECT_EQ(rig.panel.volume_level(), 0x7EFF);
    EXPECT_FALSE(rig.panel.panel_shown());
    EXPECT_EQ(rig.controls.mode, PlayMode::PLAY);
}

TEST(ControlPanelMouse, ClicksPressTheButtonUnderTheColumn) {
    struct Case {
        uint16_t x, y, pressed;
    };
    const Case cases[] = {
        {44, 190, 0},  {285, 190, 0}, {45, 185, 0},  {45, 195, 0}, {0, 190, 0},
        {319, 190, 0}, {45, 190, 1},  {74, 186, 1},  {75, 194, 2}, {150, 190, 4},
        {165, 190, 5}, {284, 190, 8}, {100, 100, 0},
    };
    for (const Case& c : cases) {
        PanelRig rig;
        rig.key({KEY_SPACE});
        EXPECT_EQ(rig.mouse_at(c.x, c.y, 1), c.pressed) << c.x << "," << c.y;
        EXPECT_EQ(rig.panel.mouse_x(), c.x);
        // The latch is set only by a press that hits a button.
        EXPECT_EQ(rig.panel.click_latch(), c.pressed != 0);
        // A hit moves the highlight to the pressed button; a miss leaves it on 3.
        const uint16_t selected = c.pressed != 0 ? c.pressed : 3;
        EXPECT_EQ(rig.panel.selected_button(), selected) << c.x << "," << c.y;
        rig.panel.hide_pointer();  // the pointer may lie over a frame
        for (uint16_t n = 1; n <= 8; ++n) {
            EXPECT_EQ(rig.frame_colour(n), n == selected ? 1 : 0) << "button " << n;
        }
    }
}

TEST(ControlPanelMouse, AHeldButtonPressesOnceAndADragPressesWhereItArrives) {
    PanelRig rig;
    rig.key({KEY_SPACE});
    // The first press on button 5 returns it and closes the latch.
    EXPECT_EQ(rig.mouse_at(165, 190, 1), 5);
    for (int pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(rig.mouse_at(165, 190, 1), 0);
        EXPECT_EQ(rig.mouse_at(75, 190, 2), 0);  // moved onto another button, still held
    }
    EXPECT_EQ(rig.mouse_at(75, 190, 0), 0);  // let go: the latch opens
    EXPECT_FALSE(rig.panel.click_latch());
    // After the release, a fresh press on button 2 registers.
    EXPECT_EQ(rig.mouse_at(75, 190, 1), 2);

    // A press that starts off the buttons sets no latch and presses where the drag arrives.
    EXPECT_EQ(rig.mouse_at(75, 190, 0), 0);
    // A press that starts off the buttons, here at 20,100, closes no latch.
    EXPECT_EQ(rig.mouse_at(20, 100, 1), 0);
    EXPECT_FALSE(rig.panel.click_latch());
    EXPECT_EQ(rig.mouse_at(100, 160, 1), 0);
    // The held button arriving on button 8 presses it once. The latch then closes, so the next
    // pass returns 0.
    EXPECT_EQ(rig.mouse_at(284, 190, 1), 8);
    EXPECT_EQ(rig.mouse_at(284, 190, 1), 0);
}

TEST(ControlPanelMouse, NotReadWhileThePanelIsHidden) {
    PanelRig rig;
    ASSERT_TRUE(rig.panel.pointer_enabled());
    EXPECT_EQ(rig.mouse_at(45, 190, 1), 0);
    // mouse_x and the buttons staying 0 show that poll_mouse never read the driver. The unchanged
    // screen shows that no pointer was drawn, even though the pointer is enabled.
    EXPECT_EQ(rig.panel.mouse_x(), 0);
    EXPECT_EQ(rig.panel.mouse_buttons(), 0);
    EXPECT_FALSE(rig.panel.click_latch());
    EXPECT_EQ(rig.sim.vga.screen_copy(), rig.controls.picture());
}

TEST(ControlPanelMouse, DriverIsSetUpForAHalvedColumn) {
    PanelRig rig;
    // The rig's startup resets the driver exactly once and sets its column and line limits and its
    // ratios.
    EXPECT_EQ(rig.sim.mouse.resets(), 1);
    EXPECT_EQ(rig.sim.mouse.column_max(), 639);
    EXPECT_EQ(rig.sim.mouse.line_max(), 199);
    EXPECT_EQ(rig.sim.mouse.ratio_h(), 4);
    EXPECT_EQ(rig.sim.mouse.ratio_v(), 8);
    EXPECT_EQ(rig.panel.pointer_sprite(), nullptr);  // the pointer exists only with the panel
    rig.key({KEY_SPACE});
    ASSERT_NE(rig.panel.pointer_sprite(), nullptr);
    // The sprite appears only once Space shows the panel, and it is 13 lines tall.
    EXPECT_EQ(rig.panel.pointer_height(), 13);
}

TEST(ControlPanelPointer, MovesOverThePictureAndPutsBackWhatItCovered) {
    PanelRig rig;
    const std::vector<uint8_t> picture = rig.controls.picture();
    rig.key({KEY_SPACE});
    rig.mouse_at(100, 50, 0);
    ASSERT_TRUE(rig.panel.pointer_shown());
    for (int y = 0; y < POINTER_HEIGHT; ++y) {
        for (int x = 0; x < POINTER_WIDTH; ++x) {
            const uint8_t p = POINTER_IMAGE[y * POINTER_WIDTH + x];
            // Zero bytes in POINTER_IMAGE are transparent and show the picture under them.
            EXPECT_EQ(rig.pixel(100 + x, 50 + y), p != 0 ? p : picture[(50 + y) * 320 + 100 + x]);
            EXPECT_EQ(rig.pixel(x, y), picture[y * 320 + x]);  // the old place is clean
        }
    }
    // Clipped at the screen's right and bottom edges, and put back whole.
    const std::vector<uint8_t> strip = draw_panel_strip();
    // At 315,195 only a 5-by-5 corner of the pointer fits on the screen; the rest is clipped.
    rig.mouse_at(315, 195, 0);
    EXPECT_EQ(rig.pixel(315, 195), 3);
    EXPECT_EQ(rig.pixel(316, 196), 2);
    rig.mouse_at(200, 20, 0);
    // Moving away puts back the strip pixels that the clipped pointer covered.
    for (int y = 195; y < 200; ++y) {
        for (int x = 315; x < 320; ++x) {
            EXPECT_EQ(rig.pixel(x, y), strip[(y - 180) * 320 + x]) << x << "," << y;
        }
    }
    for (int y = 50; y < 63; ++y) {
        for (int x = 100; x < 110; ++x) {
            EXPECT_EQ(rig.pixel(x, y), picture[y * 320 + x]) << x << "," << y;
        }
    }
    // With the pointer away from the strip, hiding the panel leaves exactly the picture.
    rig.key({KEY_SPACE});
    EXPECT_EQ(rig.sim.vga.screen_copy(), picture);

    // An unmoved mouse does not redraw the pointer: a pixel written under it stays.
    rig.key({KEY_SPACE});
    rig.mouse_at(200, 20, 0);
    // This pixel lies inside the drawn pointer's area. The second pass at the same place does not
    // redraw the pointer, so the 77 survives.
    rig.sim.vga.screen()[30 * 320 + 201] = 77;
    rig.mouse_at(200, 20, 0);
    EXPECT_EQ(rig.pixel(201, 30), 77);
}

TEST(ControlPanelPointer, PictureRowsUnderThePointerHideItUntilARowBelowComes) {
    PanelRig rig;
    rig.key({KEY_SPACE});
    rig.mouse_at(100, 50, 0);  // lines 50..62
    struct Row {
        uint16_t y;
        bool shown_after;
    };
    const Row rows[] = {{34, true},  {42, true}, {43, false}, {50, false},
                        {62, false}, {63, true}, {70, true}};
    for (const Row& row : rows) {
        rig.panel.guard_pointer_row(row.y);
        EXPECT_EQ(rig.panel.pointer_shown(), row.shown_after) << row.y;
    }

    // Rows drawn while the pointer is off: it comes back over the new pixels, and taking it
    // away again leaves them.
    rig.panel.guard_pointer_row(48);
    ASSERT_FALSE(rig.panel.pointer_shown());
    for (int y = 48; y < 64; ++y) {
        std::memset(rig.sim.vga.screen() + y * 320 + 96, 99, 16);
    }
    rig.panel.unguard_pointer();
    ASSERT_TRUE(rig.panel.pointer_shown());
    // unguard draws the pointer over the new pixels. Its opaque corner shows 3, and its
    // transparent pixel at 109,50 shows 99.
    EXPECT_EQ(rig.pixel(100, 50), 3);
    EXPECT_EQ(rig.pixel(109, 50), 99);
    // Hiding restores 99 everywhere, so the background the pointer saved was taken after the new
    // rows were drawn.
    rig.panel.hide_pointer();
    for (int y = 48; y < 64; ++y) {
        for (int x = 96; x < 112; ++x) {
            ASSERT_EQ(rig.pixel(x, y), 99) << x << "," << y;
        }
    }
    // unguard shows the pointer again, even after an explicit hide_pointer.
    rig.panel.unguard_pointer();
    EXPECT_TRUE(rig.panel.pointer_shown());
}

TEST(ControlPanelCommands, ButtonsCallTheEngineAsTheTableSays) {
    struct Case {
        uint16_t button;
        PlayMode mode;
        bool forward_step_result;
        std::vector<std::string> log;
        PlayMode mode_after;
    };
    // The logged mode numbers are STOP 0, PLAY 1, FORWARD 2 and REWIND 3, as the mode_after column
    // confirms. Button 3 turns stop into play and anything else into stop. Button 4 plays unless
    // already playing. Buttons 2 and 5 stop before stepping. Buttons 0, 9 and 0xFFFF do nothing.
    const Case cases[] = {
        {1, PlayMode::PLAY, true, {"mode 3"}, PlayMode::REWIND},
        {2, PlayMode::PLAY, true, {"mode 0", "step_back"}, PlayMode::STOP},
        {3, PlayMode::STOP, true, {"mode 1"}, PlayMode::PLAY},
        {3, PlayMode::PLAY, true, {"mode 0"}, PlayMode::STOP},
        {3, PlayMode::FORWARD, true, {"mode 0"}, PlayMode::STOP},
        {4, PlayMode::STOP, true, {"mode 1"}, PlayMode::PLAY},
        {4, PlayMode::PLAY, true, {}, PlayMode::PLAY},
        {4, PlayMode::REWIND, true, {"mode 1"}, PlayMode::PLAY},
        {5, PlayMode::PLAY, true, {"mode 0", "step_frame"}, PlayMode::STOP},
        {6, PlayMode::PLAY, true, {"mode 2", "forward_step", "mode 0"}, PlayMode::STOP},
        {6, PlayMode::STOP, false, {"mode 2", "forward_step"}, PlayMode::FORWARD},
        {7, PlayMode::STOP, true, {"mode 2"}, PlayMode::FORWARD},
        {0, PlayMode::PLAY, true, {}, PlayMode::PLAY},
        {9, PlayMode::PLAY, true, {}, PlayMode::PLAY},
        {0xFFFF, PlayMode::STOP, true, {}, PlayMode::STOP},
    };
    for (const Case& c : cases) {
        PanelRig rig;
        rig.controls.mode = c.mode;
        rig.controls.forward_step_result = c.forward_step_result;
        rig.panel.run_command(c.button);
        EXPECT_EQ(rig.controls.log, c.log) << "button " << c.button << " in mode " << c.mode;
        EXPECT_EQ(rig.controls.mode, c.mode_after) << "button " << c.button;
    }
}

TEST(ControlPanelCommands, SnapshotIsTakenWithoutPanelAndPointerWhileTheSoundPauses) {
    struct Case {
        PlayMode mode;
        bool panel_shown;
        std::vector<std::string> log;
    };
    // When the panel is shown, "map all" and "redraw" take it off and "map panel" puts it back.
    // The sound is stopped and resumed only in PLAY. In FORWARD with the panel hidden, nothing is
    // logged at all.
    const Case cases[] = {
        {PlayMode::PLAY, true, {"map all", "redraw", "stop_audio", "resume_audio", "map panel"}},
        {PlayMode::PLAY, false, {"stop_audio", "resume_audio"}},
        {PlayMode::STOP, true, {"map all", "redraw", "map panel"}},
        {PlayMode::FORWARD, false, {}},
    };
    for (const Case& c : cases) {
        PanelRig rig;
        rig.controls.mode = c.mode;
        std::filesystem::create_directories(rig.sim.drive_c_path());
        // An existing QIVO0041.PCX makes the snapshot take the next number, 0042.
        std::ofstream(rig.sim.drive_c_path("QIVO0041.PCX")) << "x";
        if (c.panel_shown) {
            rig.key({KEY_SPACE});
            // Moving the pointer to mid-screen makes it cover the picture, so it has to be lifted
            // for the snapshot.
            rig.mouse_at(160, 100, 0);
        }
        const std::vector<uint8_t> before = rig.sim.vga.screen_copy();
        rig.controls.log.clear();
        rig.panel.run_command(BUTTON_SNAPSHOT);
        EXPECT_EQ(rig.controls.log, c.log) << "mode " << c.mode;
        EXPECT_EQ(rig.panel.panel_shown(), c.panel_shown);
        EXPECT_EQ(rig.panel.pointer_shown(), c.panel_shown);
        EXPECT_EQ(rig.sim.vga.screen_copy(), before);  // the panel and pointer are back

        // The file holds the picture alone.
        const auto path = rig.sim.drive_c_path("QIVO0042.PCX");
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        // The file must be longer than its 128-byte header plus the 769-byte palette tail, so that
        // pixel data is left between them.
        ASSERT_EQ(file.size() > 128 + 769, true) << "mode " << c.mode;
        PcxPixelReader reader(file, 128);
        std::vector<uint8_t> decoded(SCREEN_BYTES);
        for (uint8_t& p : decoded) {
            p = reader.pcx_next_pixel();
        }
        EXPECT_EQ(decoded, rig.controls.picture()) << "mode " << c.mode;
    }
}

TEST(ControlPanelCommands, FailedSnapshotBringsPanelAndSoundBackAllTheSame) {
    PanelRig rig;
    rig.key({KEY_SPACE});
    const std::vector<uint8_t> before = rig.sim.vga.screen_copy();
    // This write budget makes writing the snapshot fail partway.
    rig.sim.files.faults().write_budget = 1000;
    rig.controls.log.clear();
    rig.panel.run_command(BUTTON_SNAPSHOT);
    // The failure still runs the whole restore path: the map, redraw, sound and panel all come
    // back.
    EXPECT_EQ(rig.controls.log, (std::vector<std::string>{"map all", "redraw", "stop_audio",
                                                          "resume_audio", "map panel"}));
    EXPECT_EQ(rig.sim.vga.screen_copy(), before);
    // With no earlier snapshots present, 0001 would have been the number, and no partial file is
    // left under it.
    EXPECT_FALSE(std::filesystem::exists(rig.sim.drive_c_path("QIVO0001.PCX")));
    EXPECT_EQ(rig.sim.console.out(), "");
}

TEST(ControlPanelWithoutImage, SpaceStillFlipsThePanelAndTheMouseIsUnused) {
    PanelRig rig(PanelFile::UNREADABLE);
    // The unreadable file is reported on the error stream, and the run continues without the
    // strip.
    EXPECT_EQ(rig.sim.console.err(),
              "qivo: vcr.pcx: simulated open failure; the run goes on without the control strip\n");
    EXPECT_FALSE(rig.panel.panel_available());
    EXPECT_FALSE(rig.panel.pointer_enabled());
    // The mouse driver is never reset, because the pointer is not enabled without a panel image.
    EXPECT_EQ(rig.sim.mouse.resets(), 0);

    rig.key({KEY_SPACE});
    EXPECT_TRUE(rig.panel.panel_shown());
    EXPECT_TRUE(rig.controls.log.empty());  // the map in force stays
    EXPECT_EQ(rig.sim.vga.screen_copy(), rig.controls.picture());
    EXPECT_EQ(rig.panel.pointer_sprite(), nullptr);

    EXPECT_EQ(rig.mouse_at(45, 190, 1), 0);
    EXPECT_EQ(rig.panel.mouse_x(), 0);
    rig.extended(KEY_RIGHT);
    // The highlight still moves from 3 to 4, and Enter reports it.
    EXPECT_EQ(rig.panel.selected_button(), 4);
    EXPECT_EQ(rig.key({KEY_ENTER}), 4);

    rig.key({KEY_SPACE});
    EXPECT_FALSE(rig.panel.panel_shown());
    // Hiding still restores the full map and redraws the picture.
    EXPECT_EQ(rig.controls.log, (std::vector<std::string>{"map all", "redraw"}));
    EXPECT_EQ(rig.sim.vga.screen_copy(), rig.controls.picture());
}

TEST(ControlPanelWithoutImage, WithNoPictureAnywhereTheStripDrawnInCodeStandsIn) {
    PanelRig rig(PanelFile::NONE);
    // The message names the data directory that was also searched, taken from the simulated data
    // path.
    EXPECT_EQ(rig.sim.console.err(), "qivo: vcr.pcx: not in the current directory or " +
                                         rig.sim.data_path("vcr.pcx").parent_path().string() +
                                         "; the player draws the control strip itself\n");
    EXPECT_TRUE(rig.panel.panel_available());
    EXPECT_TRUE(rig.panel.pointer_enabled());

    rig.key({KEY_SPACE});
    ASSERT_TRUE(rig.panel.panel_shown());
    // The strip as drawn, but for the highlight of the button in hand (3).
    const std::vector<uint8_t> strip = draw_panel_strip();
    for (int y = PANEL_TOP; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool highlight = x >= button_left(3) && x <= button_right(3) &&
                                   (y == BUTTON_TOP || y == BUTTON_BOTTOM || x == button_left(3) ||
                                    x == button_right(3));
            if (!highlight) {
                ASSERT_EQ(rig.pixel(x, y), strip[(y - PANEL_TOP) * 320 + x]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(rig.frame_colour(3), 1);
    // The mouse works over the strip drawn in code and hits button 1 at column 45.
    EXPECT_EQ(rig.mouse_at(45, 190, 1), BUTTON_REWIND);
}

TEST(ControlPanelWithoutImage, NoMouseDriverLeavesTheKeyboard) {
    PanelRig rig(PanelFile::GOOD, /*with_mouse=*/false);
    EXPECT_TRUE(rig.panel.panel_available());
    EXPECT_FALSE(rig.panel.pointer_enabled());
    rig.key({KEY_SPACE});
    EXPECT_EQ(rig.frame_colour(3), 1);
    EXPECT_EQ(rig.panel.pointer_sprite(), nullptr);
    // With no driver the mouse is ignored, but keyboard moves still draw and clear frames.
    EXPECT_EQ(rig.mouse_at(45, 190, 1), 0);
    rig.extended(KEY_LEFT);
    EXPECT_EQ(rig.frame_colour(2), 1);
    EXPECT_EQ(rig.frame_colour(3), 0);
}

TEST(ControlPanelWithoutImage, ReleaseGivesBackPanelAndPointer) {
    PanelRig rig;
    rig.key({KEY_SPACE});
    rig.key({KEY_SPACE});
    rig.panel.release();
    // release after the panel is hidden frees the image's sprite and the pointer, and disables
    // both.
    EXPECT_FALSE(rig.image.has_sprite());
    EXPECT_EQ(rig.panel.pointer_sprite(), nullptr);
    EXPECT_FALSE(rig.panel.pointer_enabled());
    EXPECT_FALSE(rig.panel.panel_available());
}

// The player's subsystems on one simulated machine, wired and started as a run does, with the
// control panel taking the keyboard and the mouse.
struct PlayingRig {
    // Members are built in declaration order, and later ones take references to earlier ones.
    // playback is read from reader, and panel needs engine, presenter and audio, so this order has
    // to stay.
    SimMachine sim;
    Machine machine = sim.machine();
    ErrorRecord errors{sim.console};
    PlayList play_list{sim.files, errors};
    MovieReader reader{machine, errors, play_list};
    PlaybackState& playback = reader.playback();
    Screen screen{sim.vga};
    Presenter presenter{sim.vga, screen, reader.layout(), playback};
    SoundDevice sound{sim.kit, sim.console};
    AudioStream audio{sim.kit, machine.interrupts, sound, playback};
    Engine engine{reader, presenter, audio, play_list, errors, machine.interrupts};
    PcxSnapshot snapshot{sim.files, screen, sim.console, "C:\\"};
    PanelImage image{sim.files};
    ControlPanel panel{sim.console, sim.mouse, screen, engine, presenter, audio, snapshot, image};

    // The run's start, up to the play list.
    void start(const std::string& name) {
        // The steps follow the run's startup. The sound device is set up and the panel loaded
        // before graphics mode, and the pointer is enabled after it. The presenter gets the panel
        // as its pointer guard, the role tested through guard_pointer_row, and the engine takes
        // the panel as its input.
        reader.set_listener(&audio);
        sim.put_file("vcr.pcx", codec::make_panel_pcx());
        ASSERT_TRUE(sound.setup_sound());
        ASSERT_TRUE(panel.load_panel());
        screen.enter_graphics_mode();
        ASSERT_TRUE(panel.enable_pointer());
        presenter.set_pointer_guard(&panel);
        engine.set_input(&panel);
        ASSERT_TRUE(reader.alloc_ring_area());
        presenter.reset_pictures();
        reader.reset_playback_state();
        movie_name = name;  // the play list keeps a pointer to the name
        play_list.set_single_movie(movie_name.c_str());
        // Recording what the monitor shows lets frames_seen check the pictures afterwards.
        sim.vga.record_shown(true);
    }
    void finish() {
        // Sound is stopped before the frame queue and the file are let go, and the panel is
        // released before the sound device shuts down.
        audio.stop_audio();
        reader.clear_frame_queue();
        reader.close_movie_file();
        panel.release();
        sound.shutdown_sound();
    }
    void play(const std::string& name) {
        start(name);
        engine.play_loop();
        sim.clock.advance(2 * SimVga::RETRACE_PERIOD);  // the monitor shows the last picture
        finish();
    }
    // Needs a shown slot; it gives the frame number of the picture on the screen.
    uint32_t shown_frame() const { return playback.shown_slot()->frame_number; }

    std::string movie_name;
};

std::vector<uint8_t> decode_snapshot(const std::vector<uint8_t>& file) {
    // Skips the 128-byte header and decodes one screen of pixels; the palette at the end is not
    // read.
    PcxPixelReader reader(file, 128);
    std::vector<uint8_t> screen(SCREEN_BYTES);
    for (uint8_t& p : screen) {
        p = reader.pcx_next_pixel();
    }
    return screen;
}

// Where `part` lies in `whole`, or npos.
size_t find_run(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part, size_t from) {
    // from must not exceed whole's size, or the start iterator goes past the end.
    const auto at =
        std::search(whole.begin() + static_cast<long>(from), whole.end(), part.begin(), part.end());
    return at == whole.end() ? std::string::npos : static_cast<size_t>(at - whole.begin());
}

TEST(ControlPanelPlaying, SnapshotWritesTheShownFrameAndPlayingGoesOnFromIt) {
    // Enter comes at three times, each after the Space at 0.1 s and the Lefts at 0.15, 0.2 and
    // 0.25 s, so the snapshot lands at different points of the movie.
    for (const Nanos press_at : {Nanos{310'000'000}, Nanos{455'000'000}, Nanos{600'000'000}}) {
        PlayingRig rig;
        const test::ExpectedMovie movie = test::make_movie(
            test::MovieSpec{.width = 160, .height = 96, .frames = 16, .key_every = 5, .seed = 4});
        movie.writer.write(rig.sim.cwd_path("FILM.QVO"));
        // An existing QIVO0003.PCX makes the snapshot take 0004, and no 0005 may appear
        // afterwards.
        std::ofstream(rig.sim.drive_c_path("QIVO0003.PCX")) << "x";
        // The panel up, the pointer moved onto the screen's upper left, then the highlight three
        // to the left (3, 2, 1, 8) and Enter.
        rig.sim.mouse.move(40, 20);
        Nanos t = 100'000'000;
        rig.sim.console.type_at(t, {KEY_SPACE});
        for (int i = 0; i < 3; ++i) {
            rig.sim.console.type_extended_at(t += 50'000'000, KEY_LEFT);
        }
        rig.sim.console.type_at(press_at, {KEY_ENTER});
        rig.sim.console.type_at(5 * NANOS_PER_SECOND, {KEY_ESC});  // long after the end

        rig.play("FILM.QVO");
        ASSERT_TRUE(rig.errors.ok());

        // Every frame is shown once and in order, despite the pause for writing.
        EXPECT_EQ(test::frames_seen(rig.sim.vga.shown(), movie),
                  std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))
            << "pressed at " << press_at;
        EXPECT_FALSE(std::filesystem::exists(rig.sim.drive_c_path("QIVO0005.PCX")));
        std::ifstream in(rig.sim.drive_c_path("QIVO0004.PCX"), std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(file.size(), 128u + 769);

        // The picture alone: no strip, no pointer, black around the picture.
        const std::vector<uint8_t> shot = decode_snapshot(file);
        const std::vector<uint8_t> rect = test::picture_rect(shot, 160, 96);
        const auto shown = std::find(movie.pictures.begin(), movie.pictures.end(), rect);
        ASSERT_NE(shown, movie.pictures.end()) << "pressed at " << press_at;
        const auto k = static_cast<uint32_t>(shown - movie.pictures.begin());
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (y < 52 || y >= 148 || x < 80 || x >= 240) {
                    ASSERT_EQ(shot[y * 320 + x], 0) << x << "," << y;
                }
            }
        }
        const size_t palette_at = file.size() - 768;
        // The 768 palette bytes are preceded by a byte of 12, and each holds the movie's palette
        // value times four.
        EXPECT_EQ(file[palette_at - 1], 12);
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_EQ(file[palette_at + i], movie.palette[i] * 4) << i;
        }

        // The sound stopped for the writing and started again at the shown frame's block:
        // what was heard is the movie's sound up to the pause, then from frame k on.
        const std::vector<uint8_t>& heard = rig.sim.kit.heard();
        const std::vector<uint8_t> before = test::all_samples(movie, 0, k);
        const std::vector<uint8_t> after = test::all_samples(movie, k, movie.spec.frames - 1 - k);
        ASSERT_GE(heard.size(), before.size());
        const size_t resumed = find_run(heard, after, before.size() / 2);
        ASSERT_NE(resumed, std::string::npos) << "pressed at " << press_at << ", frame " << k;
        const std::vector<uint8_t> whole = test::all_samples(movie);
        // Everything heard before the resume point matches the movie's sound from its start, so
        // nothing was skipped or repeated before the pause.
        EXPECT_TRUE(
            std::equal(heard.begin(), heard.begin() + static_cast<long>(resumed), whole.begin()));
        EXPECT_GE(resumed + 1470, before.size());  // nothing of frame k's block was left out
    }
}

TEST(ControlPanelPlaying, SoundThatMovedOnBeforeTheSnapshotDoesNotSendThePicturesAhead) {
    PlayingRig rig;
    const test::ExpectedMovie movie = test::make_movie(
        test::MovieSpec{.width = 160, .height = 96, .frames = 16, .key_every = 5, .seed = 6});
    movie.writer.write(rig.sim.cwd_path("FILM.QVO"));
    rig.start("FILM.QVO");
    ASSERT_TRUE(rig.reader.open_movie(0));
    ASSERT_TRUE(rig.engine.set_play_mode(PlayMode::PLAY));
    // The clock does not move during these passes, so only reading ahead happens.
    for (int pass = 0; pass < 40; ++pass) {  // passes with nothing due read ahead
        rig.engine.pace_play();
    }
    // The sound moves on to the next frame; the engine has not looked yet when the snapshot
    // button is pressed.
    while (rig.playback.sound_state() != SoundState::SOUND_ADVANCED) {
        rig.sim.clock.advance(1'000'000);
    }
    const uint32_t shown = rig.shown_frame();
    // Two slots are queued past the shown one, so the pictures could run ahead if the snapshot let
    // them.
    ASSERT_NE(rig.playback.shown_slot()->next, nullptr);
    ASSERT_NE(rig.playback.shown_slot()->next->next, nullptr);
    rig.panel.run_command(BUTTON_SNAPSHOT);
    EXPECT_TRUE(std::filesystem::exists(rig.sim.drive_c_path("QIVO0001.PCX")));

    // The sound starts again with the frame on the screen, and that frame stays until its
    // block has played.
    EXPECT_EQ(rig.playback.playing_slot(), rig.playback.shown_slot());
    rig.engine.pace_play();
    // While the restarted sound is still idle, a pass leaves the same frame on the screen.
    EXPECT_EQ(rig.shown_frame(), shown);
    while (rig.playback.sound_state() == SoundState::SOUND_IDLE) {
        rig.sim.clock.advance(1'000'000);
    }
    rig.engine.pace_play();
    // Once the sound is under way, the next pass moves on by exactly one frame, and no frame
    // counts as late.
    EXPECT_EQ(rig.shown_frame(), shown + 1);
    EXPECT_EQ(rig.engine.late_count(), 0);
    rig.finish();
}

}  // namespace
}  // namespace qivo
