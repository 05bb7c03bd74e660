/*
 * Runs the player's control strip: it draws the strip and its button frames on the screen, keeps a
 * mouse pointer drawn over a saved background, and turns keys and mouse clicks into button numbers
 * that run_command maps onto play modes and steps of a PanelControls. PlayerControls passes each
 * of those calls straight on to the Engine, Presenter and AudioStream; the first ControlPanel
 * constructor owns one, the second uses controls supplied by the caller. load_panel must come
 * before enable_pointer, which needs panel_available_. In a play loop, begin_play_loop resets the
 * state, then each pass runs track_pointer before poll_mouse, which reads the mouse state that
 * track_pointer stored.
 */
#include "player/control_panel.h"

#include <new>

#include "player/engine.h"
#include "player/pcx.h"
#include "sound/audio_stream.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo {

namespace {

// Palette indices of the frame drawn around the selected button and of the frame that clears it.
constexpr uint8_t HIGHLIGHT_COLOUR = 1;
constexpr uint8_t UNHIGHLIGHT_COLOUR = 0;
// Clicks count only on the button faces' lines, inside the frames.
constexpr uint16_t CLICK_TOP = 186;
constexpr uint16_t CLICK_BOTTOM = 194;
// In poll_mouse, button n takes columns 45 + 30(n-1) through 45 + 30n - 1; column 80 gives
// (80-45)/30 = 1, plus 1, so button 2.
constexpr uint16_t FIRST_BUTTON_COLUMN = 45;
constexpr uint16_t BUTTON_PITCH = 30;

}  // namespace

PlayMode PlayerControls::play_mode() const {
    return engine_.play_mode();
}
bool PlayerControls::set_play_mode(PlayMode mode) {
    return engine_.set_play_mode(mode);
}
bool PlayerControls::step_back() {
    return engine_.step_back();
}
bool PlayerControls::step_frame() {
    return engine_.step_frame();
}
bool PlayerControls::forward_step() {
    return engine_.forward_step();
}
uint16_t PlayerControls::panel_cut_line() const {
    return engine_.panel_cut_line();
}
const ChangeMap* PlayerControls::panel_map() const {
    return engine_.panel_map();
}
// Stopping goes to the audio stream, while resuming goes to the engine, which restarts sound at
// the frame on screen.
void PlayerControls::stop_audio() {
    audio_.stop_audio();
}

void PlayerControls::resume_audio_at_shown() {
    engine_.resume_sound_at_shown();
}

void PlayerControls::set_volume(uint16_t volume) {
    audio_.set_volume(volume);
}
void PlayerControls::set_change_map(const ChangeMap* map) {
    presenter_.set_change_map(map);
}
void PlayerControls::redraw_picture() {
    presenter_.redraw_picture();
}

// controls_ refers to the PlayerControls held in own_controls_, which lives exactly as long as the
// panel.
ControlPanel::ControlPanel(Console& console, MouseDriver& mouse, Screen& screen, Engine& engine,
                           Presenter& presenter, AudioStream& audio, PcxSnapshot& snapshot,
                           PanelImage& image)
    : console_(console),
      mouse_(mouse),
      screen_(screen),
      own_controls_(std::make_unique<PlayerControls>(engine, presenter, audio)),
      controls_(*own_controls_),
      snapshot_(snapshot),
      image_(image) {}

// The panel does not own these controls: the caller must keep them alive as long as the panel.
ControlPanel::ControlPanel(Console& console, MouseDriver& mouse, Screen& screen,
                           PanelControls& controls, PcxSnapshot& snapshot, PanelImage& image)
    : console_(console),
      mouse_(mouse),
      screen_(screen),
      controls_(controls),
      snapshot_(snapshot),
      image_(image) {}

ControlPanel::~ControlPanel() = default;

// A file that loads gives the decode's result; a file found nowhere falls back to the drawn strip;
// a file found but failing to load leaves the panel off.
bool ControlPanel::load_panel() {
    if (image_.load_panel_file()) {
        panel_available_ = image_.decode_panel_image();
    } else if (!image_.panel_file_found()) {
        // Without the picture anywhere the strip drawn in code stands in, so that the buttons
        // and the mouse still work.
        console_.write_err(std::string("qivo: ") + PANEL_FILE_NAME + ": " + image_.load_failure() +
                           "; the player draws the control strip itself\n");
        panel_available_ = image_.use_drawn_strip();
    } else {
        console_.write_err("qivo: " + image_.panel_file_name() + ": " + image_.load_failure() +
                           "; the run goes on without the control strip\n");
        panel_available_ = false;
    }
    return panel_available_;
}

bool ControlPanel::enable_pointer() {
    // The && chain stops early: the mouse is not reset without a panel, and no pointer sprite is
    // built without a mouse.
    pointer_enabled_ = panel_available_ && init_mouse() && make_pointer_sprite();
    return pointer_enabled_;
}

// Drops the pointer and the panel picture and turns both off; load_panel and enable_pointer have
// to run again before the panel can be used.
void ControlPanel::release() {
    pointer_sprite_ = nullptr;
    pointer_width_ = 0;
    pointer_height_ = 0;
    pointer_shown_ = false;
    pointer_image_ = Sprite();
    pointer_save_ = Sprite();
    pointer_pair_.reset();
    image_.release();
    pointer_enabled_ = false;
    panel_available_ = false;
}

bool ControlPanel::init_mouse() {
    // A zero from reset means no mouse, and the pointer stays off.
    if (mouse_.reset() == 0) {
        return false;
    }
    // The driver counts 640 columns across the 320 of the screen, so its column is halved.
    mouse_.set_position(0, 0);
    mouse_.set_column_range(0, 639);
    mouse_.set_line_range(0, 199);
    mouse_.set_motion_ratio(4, 8);
    return true;
}

// The buffer is allocated once and reused on later calls; nothrow turns an allocation failure into
// false instead of an exception.
bool ControlPanel::make_pointer_sprite() {
    constexpr size_t PAIR_BYTES = sprite_pair_size(POINTER_WIDTH, POINTER_HEIGHT);
    if (!pointer_pair_) {
        pointer_pair_.reset(new (std::nothrow) uint8_t[PAIR_BYTES]);
        if (!pointer_pair_) {
            return false;
        }
    }
    pointer_image_ = Sprite(pointer_pair_.get(), PAIR_BYTES);
    return Screen::grab_sprite(POINTER_IMAGE.data(), pointer_image_, POINTER_WIDTH, POINTER_HEIGHT);
}

// Each play loop starts with the strip hidden and Play/Stop selected.
void ControlPanel::begin_play_loop() {
    panel_shown_ = false;
    selected_button_ = BUTTON_PLAY_STOP;
}

void ControlPanel::track_pointer() {
    if (!pointer_enabled_ || !panel_shown_) {
        return;  // the mouse is read only while the panel is up
    }
    const uint16_t old_x = mouse_x_;
    const uint16_t old_y = mouse_y_;
    read_mouse();
    // Halving maps the driver's 0..639 onto screen columns 0..319.
    mouse_x_ = static_cast<uint16_t>(mouse_x_ / 2);
    if (mouse_x_ == old_x && mouse_y_ == old_y) {
        return;
    }
    // The new place is stored first; hide_pointer restores the old one from pointer_drawn_x_ and
    // pointer_drawn_y_, so the order is safe.
    set_pointer_pos(mouse_x_, mouse_y_);
    hide_pointer();
    show_pointer();
}

void ControlPanel::show_pointer() {
    if (pointer_sprite_ == nullptr) {
        return;
    }
    // The background under the pointer goes into pointer_save_, and the place it was drawn is kept
    // so hide_pointer restores that exact spot.
    screen_.draw_sprite_saving(*pointer_sprite_, pointer_save_, pointer_x_, pointer_y_);
    pointer_shown_ = true;
    pointer_drawn_x_ = pointer_x_;
    pointer_drawn_y_ = pointer_y_;
}

// Does nothing when the pointer is not on screen, so it can be called before any drawing.
void ControlPanel::hide_pointer() {
    if (!pointer_shown_) {
        return;
    }
    screen_.restore_saved(pointer_save_, pointer_drawn_x_, pointer_drawn_y_);
    pointer_shown_ = false;
}

// Null hides and forgets the pointer; otherwise the save area is the space following the sprite,
// and the pointer is drawn at once.
void ControlPanel::set_pointer_sprite(const Sprite* sprite) {
    if (sprite == nullptr) {
        hide_pointer();
        pointer_sprite_ = nullptr;
        pointer_width_ = 0;
        pointer_height_ = 0;
        return;
    }
    pointer_sprite_ = sprite;
    pointer_width_ = sprite->width();
    pointer_height_ = sprite->height();
    pointer_save_ = sprite->following();
    show_pointer();
}

void ControlPanel::set_pointer_pos(uint16_t x, uint16_t y) {
    pointer_x_ = x;
    pointer_y_ = y;
}

void ControlPanel::read_mouse() {
    mouse_.read(mouse_buttons_, mouse_x_, mouse_y_);
}

// Numbers outside 1..BUTTON_COUNT are ignored. The pointer is hidden while drawing so its saved
// background cannot later be put back over the new frame.
void ControlPanel::draw_button_frame(uint16_t n, uint8_t colour) {
    if (n < 1 || n > BUTTON_COUNT) {
        return;
    }
    hide_pointer();
    const uint16_t left = button_left(n);
    const uint16_t right = button_right(n);
    for (uint16_t x = left; x <= right; ++x) {
        screen_.put_pixel(x, BUTTON_TOP, colour);
        screen_.put_pixel(x, BUTTON_BOTTOM, colour);
    }
    // The side columns skip the top and bottom lines that the first loop already drew.
    for (uint16_t y = BUTTON_TOP + 1; y < BUTTON_BOTTOM; ++y) {
        screen_.put_pixel(left, y, colour);
        screen_.put_pixel(right, y, colour);
    }
    show_pointer();
}

void ControlPanel::highlight_button(uint16_t n) {
    draw_button_frame(n, HIGHLIGHT_COLOUR);
}

void ControlPanel::unhighlight_button(uint16_t n) {
    draw_button_frame(n, UNHIGHLIGHT_COLOUR);
}

// The change map is cut first, so the picture stops drawing behind the strip; then the rows below
// the cut are cleared, the strip is drawn, and the selected frame is highlighted.
void ControlPanel::show_panel() {
    hide_pointer();
    if (panel_available_) {
        // The picture stops drawing the block rows behind the strip before the strip goes on.
        const uint16_t cut = controls_.panel_cut_line();
        controls_.set_change_map(controls_.panel_map());
        if (cut < SCREEN_HEIGHT) {
            screen_.clear_rect(0, cut, SCREEN_WIDTH, static_cast<uint16_t>(SCREEN_HEIGHT - cut));
        }
        screen_.blit_sprite(image_.panel_sprite(), 0, PANEL_TOP);
        highlight_button(selected_button_);
    }
    // enable_pointer needs the panel, so without it no pointer is shown.
    if (pointer_enabled_) {
        set_pointer_sprite(&pointer_image_);
    }
}

void ControlPanel::hide_panel() {
    hide_pointer();
    set_pointer_sprite(nullptr);
    // After the strip is cleared, a full redraw fills the rows it covered, now that no change map
    // holds them back.
    screen_.clear_rect(0, PANEL_TOP, SCREEN_WIDTH, SCREEN_HEIGHT - PANEL_TOP);
    controls_.set_change_map(nullptr);
    controls_.redraw_picture();
}

void ControlPanel::move_highlight(uint16_t to) {
    unhighlight_button(selected_button_);
    selected_button_ = to;
    highlight_button(selected_button_);
}

uint16_t ControlPanel::poll_keyboard() {
    if (!console_.key_waiting()) {
        return 0;
    }
    uint16_t command = 0;
    const uint8_t key = console_.read_key();
    uint8_t scan = 0;
    // A zero key means an extended key whose scan code comes with the next read.
    if (key == 0) {
        scan = console_.read_key();
    }
    const bool right = (key == 0 && scan == KEY_RIGHT) || key == KEY_TAB;
    if (key == 0 && scan == KEY_UP) {
        // Volume moves by VOLUME_STEP and stops at VOLUME_TOP going up and at 0 going down,
        // without wrapping.
        volume_level_ = volume_level_ > VOLUME_TOP - VOLUME_STEP
                            ? VOLUME_TOP
                            : static_cast<uint16_t>(volume_level_ + VOLUME_STEP);
        controls_.set_volume(volume_level_);
    } else if (key == 0 && scan == KEY_DOWN) {
        volume_level_ =
            volume_level_ < VOLUME_STEP ? 0 : static_cast<uint16_t>(volume_level_ - VOLUME_STEP);
        controls_.set_volume(volume_level_);
    } else if (key == 0 && scan == KEY_LEFT) {
        if (panel_shown_) {
            // The highlight wraps: left from button 1 goes to BUTTON_COUNT, and right from
            // BUTTON_COUNT goes to 1.
            move_highlight(selected_button_ <= 1 ? BUTTON_COUNT
                                                 : static_cast<uint16_t>(selected_button_ - 1));
        }
    } else if (right) {
        if (panel_shown_) {
            move_highlight(
                selected_button_ >= BUTTON_COUNT ? 1 : static_cast<uint16_t>(selected_button_ + 1));
        }
    } else if (key == KEY_ENTER) {
        // Enter gives the selected button only while the strip is up.
        command = panel_shown_ ? selected_button_ : 0;
    } else if (key == KEY_ESC) {
        controls_.set_play_mode(PlayMode::QUIT);
    } else if (key == KEY_SPACE) {
        if (panel_shown_) {
            hide_panel();
        } else {
            show_panel();
        }
        // The flag flips after the drawing; show_panel and hide_panel do not read it.
        panel_shown_ = !panel_shown_;
    }
    // One key acts per pass: whatever was typed ahead is dropped, so a held key does not pile
    // up actions behind the playback.
    while (console_.key_waiting()) {
        // An extended key is dropped as its pair, so a scan code is never read as a key.
        if (console_.read_key() == 0) {
            console_.read_key();
        }
    }
    return command;
}

uint16_t ControlPanel::poll_mouse() {
    if (!pointer_enabled_ || !panel_shown_) {
        return 0;
    }
    // A latched click clears only on a pass where all buttons read as released.
    if (click_latch_) {
        // A click counts once: the next needs every button let go first.
        click_latch_ = mouse_buttons_ != 0;
        return 0;
    }
    if (mouse_buttons_ == 0) {
        return 0;
    }
    if (mouse_y_ < CLICK_TOP || mouse_y_ > CLICK_BOTTOM) {
        return 0;
    }
    // Unsigned on purpose: a column left of the first button wraps to a large number.
    const auto n = static_cast<uint16_t>(
        static_cast<uint16_t>(static_cast<uint16_t>(mouse_x_ - FIRST_BUTTON_COLUMN) /
                              BUTTON_PITCH) +
        1);
    if (n > BUTTON_COUNT) {
        return 0;
    }
    // A click on another button moves the highlight before the button is returned.
    if (n != selected_button_) {
        move_highlight(n);
    }
    click_latch_ = true;
    return n;
}

// Zero and any other unknown number do nothing.
void ControlPanel::run_command(uint16_t command) {
    switch (command) {
        case BUTTON_REWIND:
            controls_.set_play_mode(PlayMode::REWIND);
            break;
        case BUTTON_STEP_BACK:
            controls_.set_play_mode(PlayMode::STOP);
            controls_.step_back();
            break;
        case BUTTON_PLAY_STOP:
            controls_.set_play_mode(controls_.play_mode() == PlayMode::STOP ? PlayMode::PLAY
                                                                            : PlayMode::STOP);
            break;
        case BUTTON_PLAY:
            if (controls_.play_mode() != PlayMode::PLAY) {
                controls_.set_play_mode(PlayMode::PLAY);
            }
            break;
        case BUTTON_STEP:
            controls_.set_play_mode(PlayMode::STOP);
            controls_.step_frame();
            break;
        case BUTTON_SKIP:
            // Skip moves forward one step, and playback stops when forward_step returns true.
            controls_.set_play_mode(PlayMode::FORWARD);
            if (controls_.forward_step()) {
                controls_.set_play_mode(PlayMode::STOP);
            }
            break;
        case BUTTON_FORWARD:
            controls_.set_play_mode(PlayMode::FORWARD);
            break;
        case BUTTON_SNAPSHOT:
            take_snapshot();
            break;
        default:
            break;
    }
}

// hide_panel leaves panel_shown_ set, so the flag still tells whether to put the strip back
// afterwards.
void ControlPanel::take_snapshot() {
    // The picture is taken without the strip and the pointer, and a playing movie pauses while
    // the file is written.
    if (panel_shown_) {
        hide_panel();
    }
    const bool playing = controls_.play_mode() == PlayMode::PLAY;
    if (playing) {
        controls_.stop_audio();
    }
    snapshot_.take_snapshot();  // a failure leaves the screen and the playback as they were
    if (playing) {
        controls_.resume_audio_at_shown();
    }
    if (panel_shown_) {
        show_panel();
    }
}

// Before row y is drawn, pointer_row_action decides from the pointer's top line, its height and
// whether it is shown whether to hide it, show it, or leave it.
void ControlPanel::guard_pointer_row(uint16_t y) {
    switch (pointer_row_action(y, pointer_y_, pointer_height_, pointer_shown_)) {
        case PointerAction::SHOW:
            show_pointer();
            break;
        case PointerAction::HIDE:
            hide_pointer();
            break;
        case PointerAction::NONE:
            break;
    }
}

// Shows the pointer again after guarded drawing if pointer_unguard_action asks for it.
void ControlPanel::unguard_pointer() {
    if (pointer_unguard_action(pointer_shown_) == PointerAction::SHOW) {
        show_pointer();
    }
}

}  // namespace qivo
