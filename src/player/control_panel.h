// The control panel: the keyboard and the mouse while a movie plays. Keys change the volume,
// quit, show and hide the strip of eight buttons at the bottom of the screen and move its
// highlight; a key or a click presses a button, which calls back into the engine, the sound
// stream and the snapshot. It also owns the mouse pointer, which the picture code takes off the
// screen while it draws the rows beneath it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/console.h"
#include "platform/mouse.h"
#include "player/play_mode.h"
#include "video/change_map.h"
#include "video/pointer_guard.h"
#include "video/sprite.h"

namespace qivo {

class AudioStream;
class Engine;
class PanelImage;
class PcxSnapshot;
class Presenter;
class Screen;

inline constexpr uint16_t BUTTON_REWIND = 1;
inline constexpr uint16_t BUTTON_STEP_BACK = 2;
inline constexpr uint16_t BUTTON_PLAY_STOP = 3;
inline constexpr uint16_t BUTTON_PLAY = 4;
inline constexpr uint16_t BUTTON_STEP = 5;
inline constexpr uint16_t BUTTON_SKIP = 6;
inline constexpr uint16_t BUTTON_FORWARD = 7;
inline constexpr uint16_t BUTTON_SNAPSHOT = 8;
inline constexpr uint16_t BUTTON_COUNT = 8;

inline constexpr uint16_t PANEL_TOP = 180;  // the strip covers lines 180..199
inline constexpr uint16_t VOLUME_TOP = 0x7FFF;
inline constexpr uint16_t VOLUME_STEP = 256;

inline constexpr uint8_t KEY_TAB = 9;
inline constexpr uint8_t KEY_ENTER = 13;
inline constexpr uint8_t KEY_ESC = 27;
inline constexpr uint8_t KEY_SPACE = 32;
inline constexpr uint8_t KEY_UP = 72;  // scan codes, after a 0
inline constexpr uint8_t KEY_LEFT = 75;
inline constexpr uint8_t KEY_RIGHT = 77;
inline constexpr uint8_t KEY_DOWN = 80;

inline constexpr uint16_t POINTER_WIDTH = 10;
inline constexpr uint16_t POINTER_HEIGHT = 13;
// The pointer's pixels: 3 its white edge, 2 its grey body, 4 its dark outline, 0 transparent.
inline constexpr std::array<uint8_t, POINTER_WIDTH* POINTER_HEIGHT> POINTER_IMAGE = {
    3, 4, 0, 0, 0, 0, 0, 0, 0, 0,  //
    3, 2, 4, 0, 0, 0, 0, 0, 0, 0,  //
    3, 2, 2, 4, 0, 0, 0, 0, 0, 0,  //
    3, 2, 2, 2, 4, 0, 0, 0, 0, 0,  //
    3, 2, 2, 2, 2, 4, 0, 0, 0, 0,  //
    3, 2, 2, 2, 2, 2, 4, 0, 0, 0,  //
    3, 2, 2, 2, 2, 2, 2, 4, 0, 0,  //
    3, 2, 2, 2, 2, 2, 2, 2, 4, 0,  //
    3, 2, 2, 2, 2, 2, 2, 2, 2, 4,  //
    3, 2, 2, 2, 2, 2, 4, 0, 0, 0,  //
    3, 4, 0, 4, 2, 2, 4, 0, 0, 0,  //
    2, 0, 0, 0, 4, 2, 4, 0, 0, 0,  //
    0, 0, 0, 0, 0, 4, 4, 0, 0, 0,  //
};

// Button n's highlight frame: columns 30n+14..30n+35, lines 184..195.
constexpr uint16_t button_left(uint16_t n) {
    return static_cast<uint16_t>(30 * n + 14);
}
constexpr uint16_t button_right(uint16_t n) {
    return static_cast<uint16_t>(30 * n + 35);
}
inline constexpr uint16_t BUTTON_TOP = 184;
inline constexpr uint16_t BUTTON_BOTTOM = 195;

// What the panel's keys and buttons reach beyond the screen and the mouse: the engine's play
// modes and steps with the band it computed for the panel, the sound stream, and the map that
// decides which picture blocks reach the screen. PlayerControls puts the player's own objects
// behind it; tests put a recorder.
class PanelControls {
public:
    virtual ~PanelControls() = default;
    virtual PlayMode play_mode() const = 0;
    virtual bool set_play_mode(PlayMode mode) = 0;
    virtual bool step_back() = 0;
    virtual bool step_frame() = 0;
    virtual bool forward_step() = 0;
    virtual uint16_t panel_cut_line() const = 0;
    virtual const ChangeMap* panel_map() const = 0;

    virtual void stop_audio() = 0;
    // Starts the sound again at the frame on the screen (shown_slot).
    virtual void resume_audio_at_shown() = 0;
    virtual void set_volume(uint16_t volume) = 0;

    virtual void set_change_map(const ChangeMap* map) = 0;
    virtual void redraw_picture() = 0;
};

class PlayerControls : public PanelControls {
public:
    PlayerControls(Engine& engine, Presenter& presenter, AudioStream& audio)
        : engine_(engine), presenter_(presenter), audio_(audio) {}

    PlayMode play_mode() const override;
    bool set_play_mode(PlayMode mode) override;
    bool step_back() override;
    bool step_frame() override;
    bool forward_step() override;
    uint16_t panel_cut_line() const override;
    const ChangeMap* panel_map() const override;
    void stop_audio() override;
    void resume_audio_at_shown() override;
    void set_volume(uint16_t volume) override;
    void set_change_map(const ChangeMap* map) override;
    void redraw_picture() override;

private:
    Engine& engine_;
    Presenter& presenter_;
    AudioStream& audio_;
};

class ControlPanel : public InputPoller, public PointerGuard {
public:
    // The player's panel, over its engine, presentation and sound stream.
    ControlPanel(Console& console, MouseDriver& mouse, Screen& screen, Engine& engine,
                 Presenter& presenter, AudioStream& audio, PcxSnapshot& snapshot,
                 PanelImage& image);
    // A panel over any controls.
    ControlPanel(Console& console, MouseDriver& mouse, Screen& screen, PanelControls& controls,
                 PcxSnapshot& snapshot, PanelImage& image);
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;
    ~ControlPanel() override;

    // Start-up, in the run sequence's order. load_panel reads and decodes vcr.pcx, or takes the
    // strip drawn in code when there is no vcr.pcx anywhere (before the graphics mode);
    // enable_pointer, after it, turns the mouse on when there is a panel, a mouse driver answers
    // and the pointer sprite could be made. Each returns the flag it set.
    bool load_panel();
    bool enable_pointer();
    // Shutdown: gives back the panel picture and the pointer's memory.
    void release();

    bool init_mouse();
    bool make_pointer_sprite();

    // InputPoller: what the play loop calls.
    void begin_play_loop() override;
    void track_pointer() override;
    uint16_t poll_keyboard() override;
    uint16_t poll_mouse() override;
    void run_command(uint16_t command) override;

    // PointerGuard: the picture code's calls around the rows it draws.
    void guard_pointer_row(uint16_t y) override;
    void unguard_pointer() override;

    void show_pointer();
    void hide_pointer();
    void set_pointer_sprite(const Sprite* sprite);
    void set_pointer_pos(uint16_t x, uint16_t y);
    void read_mouse();
    void highlight_button(uint16_t n);
    void unhighlight_button(uint16_t n);
    void show_panel();
    void hide_panel();

    bool panel_available() const { return panel_available_; }
    bool pointer_enabled() const { return pointer_enabled_; }
    bool panel_shown() const { return panel_shown_; }
    uint16_t selected_button() const { return selected_button_; }
    uint16_t volume_level() const { return volume_level_; }
    bool click_latch() const { return click_latch_; }
    uint16_t mouse_x() const { return mouse_x_; }
    uint16_t mouse_y() const { return mouse_y_; }
    uint16_t mouse_buttons() const { return mouse_buttons_; }
    bool pointer_shown() const { return pointer_shown_; }
    uint16_t pointer_x() const { return pointer_x_; }
    uint16_t pointer_y() const { return pointer_y_; }
    uint16_t pointer_height() const { return pointer_height_; }
    const Sprite* pointer_sprite() const { return pointer_sprite_; }

private:
    void draw_button_frame(uint16_t n, uint8_t colour);
    void move_highlight(uint16_t to);
    void take_snapshot();

    Console& console_;
    MouseDriver& mouse_;
    Screen& screen_;
    std::unique_ptr<PanelControls> own_controls_;
    PanelControls& controls_;
    PcxSnapshot& snapshot_;
    PanelImage& image_;

    bool panel_available_ = false;
    bool pointer_enabled_ = false;
    bool panel_shown_ = false;
    uint16_t selected_button_ = BUTTON_PLAY_STOP;
    uint16_t volume_level_ = VOLUME_TOP;
    bool click_latch_ = false;

    uint16_t mouse_x_ = 0;
    uint16_t mouse_y_ = 0;
    uint16_t mouse_buttons_ = 0;

    std::unique_ptr<uint8_t[]> pointer_pair_;
    Sprite pointer_image_;  // the first sprite of pointer_pair_, its save area after it
    const Sprite* pointer_sprite_ = nullptr;
    Sprite pointer_save_;
    uint16_t pointer_width_ = 0;
    uint16_t pointer_height_ = 0;
    uint16_t pointer_x_ = 0;
    uint16_t pointer_y_ = 0;
    uint16_t pointer_drawn_x_ = 0;
    uint16_t pointer_drawn_y_ = 0;
    bool pointer_shown_ = false;
};

}  // namespace qivo
