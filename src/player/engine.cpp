#include "player/engine.h"

#include "movie/movie_reader.h"
#include "sound/audio_stream.h"
#include "video/presenter.h"

namespace qivo {

namespace {

constexpr uint16_t PANEL_TOP_LINE = 180;
constexpr uint16_t PANEL_HEIGHT = 20;

}  // namespace

Engine::Engine(MovieReader& reader, Presenter& presenter, AudioStream& audio, PlayList& play_list,
               ErrorRecord& errors, Interrupts& interrupts)
    : reader_(reader),
      presenter_(presenter),
      audio_(audio),
      play_list_(play_list),
      errors_(errors),
      interrupts_(interrupts),
      playback_(reader.playback()) {}

void Engine::play_loop() {
    if (input_ != nullptr) {
        input_->begin_play_loop();
    }
    if (!reader_.open_movie(0)) {
        return;
    }
    compute_panel_cut();
    begin_playing();
    while (play_mode_ != PlayMode::QUIT && errors_.ok()) {
        if (input_ != nullptr) {
            input_->track_pointer();
        }
        switch (play_mode_) {
            case PlayMode::PLAY:
                pace_play();
                break;
            case PlayMode::FORWARD:
                forward_step();
                break;
            case PlayMode::REWIND:
                rewind_step();
                break;
            default:
                break;
        }
        if (!errors_.ok() || play_mode_ == PlayMode::QUIT) {
            continue;
        }
        // The one place where the keyboard and the mouse are polled.
        if (input_ != nullptr) {
            uint16_t command = input_->poll_keyboard();
            if (command == 0) {
                command = input_->poll_mouse();
            }
            if (command != 0) {
                input_->run_command(command);
            }
        }
    }
}

void Engine::compute_panel_cut() {
    // The panel covers lines 180..199: keep the block rows that lie wholly above it.
    const PictureLayout& layout = reader_.layout();
    const int top = (200 - layout.height) / 2;
    const int rows = layout.height / 8;
    const int cols = layout.width / 8;
    int keep_rows = rows;
    if (top >= PANEL_HEIGHT) {
        panel_cut_line_ = PANEL_TOP_LINE;
    } else {
        keep_rows = rows - ((PANEL_HEIGHT - top) / 8 + 1);
        panel_cut_line_ = static_cast<uint16_t>(top + 8 * keep_rows);
    }
    panel_map_.fill(0);
    size_t cell = 0;  // row by row, so the cell of (r, k) is r * cols + k
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            panel_map_[cell++] = r < keep_rows ? 1 : 0;
        }
    }
}

bool Engine::start_playing() {
    playback_.forget_sound_event();
    FrameSlot* head = reader_.queue_head();
    presenter_.show_frame(head);
    late_count_ = 0;
    audio_.begin_audio_at(head);
    return true;
}

bool Engine::begin_playing() {
    if (!start_playing()) {
        return false;
    }
    play_mode_ = PlayMode::PLAY;
    return true;
}

void Engine::stop_playback() {
    // The sound completion is disarmed before any queued frame is dropped.
    audio_.stop_audio();
    reader_.clear_frame_queue();
    playback_.forget_sound_event();
}

void Engine::resume_sound_at_shown() {
    if (playback_.shown_slot() == nullptr) {
        return;
    }
    // A completion that came before the sound was stopped may still be waiting to be read; it
    // speaks of the sound as it was, and read now it would send the pictures racing through the
    // queue ahead of the sound that starts again here.
    playback_.forget_sound_event();
    audio_.begin_audio_at(playback_.shown_slot());
}

bool Engine::pace_play() {
    if (playback_.shown_slot()->frame_number < reader_.frame_count() - 1) {
        sync_to_sound();
        return true;
    }
    // The last frame is on the screen: on to the next play-list entry, or the end.
    reader_.set_list_index(reader_.list_index() + 1);
    stop_playback();
    if (reader_.list_index() > play_list_.list_last()) {
        set_play_mode(PlayMode::QUIT);
        return true;
    }
    if (!reader_.open_movie(reader_.list_index())) {
        return false;
    }
    return start_playing();
}

void Engine::sync_to_sound() {
    SoundEvent event;
    {
        InterruptGuard guard(interrupts_);
        event = playback_.take_sound_event();
    }
    switch (event.state) {
        case SoundState::SOUND_IDLE:
            // Read ahead only in passes where no frame is due.
            reader_.read_next_frame();
            break;
        case SoundState::SOUND_ADVANCED:
            show_due_frames(event.target);
            break;
        case SoundState::SOUND_STARVED:
            restart_starved_sound();
            break;
        default:
            break;
    }
}

// Decodes every frame up to the one whose sound plays; only that one is drawn. The walk stops at
// the target taken with the event, even if the sound has moved further meanwhile: the next pass
// finds the new event.
void Engine::show_due_frames(const FrameSlot* target) {
    interrupts_.disable();
    for (;;) {
        FrameSlot* next = playback_.shown_slot()->next;
        if (next == nullptr) {
            playback_.sound_starved();
            break;
        }
        interrupts_.enable();
        presenter_.show_frame(next);
        interrupts_.disable();
        reader_.release_frames_before(next);
        if (playback_.shown_slot() == target ||
            playback_.sound_state() == SoundState::SOUND_STARVED) {
            break;
        }
    }
    interrupts_.enable();
}

// The sound ran dry: it is late by one more pass, and starts again at the next frame once one is
// queued. Nothing plays meanwhile, so no completion can come while the sound is handed over.
void Engine::restart_starved_sound() {
    late_count_ = static_cast<uint16_t>(late_count_ + 1);
    FrameSlot* next = playback_.shown_slot()->next;
    if (next != nullptr) {
        audio_.start_frame_audio(next);
        presenter_.show_frame(next);
        InterruptGuard guard(interrupts_);
        playback_.move_playing_to(next);
        reader_.release_frames_before(next);
    } else {
        reader_.read_next_frame();
        InterruptGuard guard(interrupts_);
        playback_.sound_starved();  // so that the next pass tries again
    }
}

bool Engine::set_play_mode(PlayMode mode) {
    if (play_mode_ == PlayMode::PLAY && !restart_at_shown()) {
        play_mode_ = mode;
        return false;
    }
    reader_.find_index_entry();
    if (mode == PlayMode::PLAY) {
        if (!reader_.seek_to_index_entry(reader_.index_pos())) {
            play_mode_ = mode;
            return false;
        }
        start_playing();
    }
    play_mode_ = mode;
    return true;
}

bool Engine::restart_at_shown() {
    uint32_t frame_number;
    uint32_t record_offset;
    {
        InterruptGuard guard(interrupts_);
        frame_number = playback_.shown_slot()->frame_number;
        record_offset = playback_.shown_slot()->record_offset;
    }
    stop_playback();
    if (!reader_.restart_reading_at(frame_number, record_offset)) {
        return false;
    }
    playback_.reread_shown(reader_.queue_head());
    return true;
}

bool Engine::forward_step() {
    if (static_cast<int>(reader_.index_pos()) < static_cast<int>(reader_.index_count()) - 1) {
        reader_.set_index_pos(static_cast<uint16_t>(reader_.index_pos() + 1));
    } else if (reader_.list_index() < play_list_.list_last()) {
        if (!reader_.open_movie(reader_.list_index() + 1)) {
            return false;
        }
    } else {
        set_play_mode(PlayMode::STOP);
    }
    if (play_mode_ == PlayMode::FORWARD) {
        return show_index_entry();
    }
    return true;
}

bool Engine::rewind_step() {
    if (!step_back_one_entry()) {
        return false;
    }
    if (at_first_entry_) {
        set_play_mode(PlayMode::STOP);
    }
    if (play_mode_ == PlayMode::REWIND) {
        return show_index_entry();
    }
    return true;
}

bool Engine::step_back() {
    if (!step_back_one_entry()) {
        return false;
    }
    return show_index_entry();
}

bool Engine::step_back_one_entry() {
    at_first_entry_ = false;
    if (reader_.index_pos() != 0) {
        // On an index entry this steps back one entry; between entries it goes to the entry at
        // or before the shown frame.
        if (reader_.find_index_entry() == playback_.current_frame()) {
            reader_.set_index_pos(static_cast<uint16_t>(reader_.index_pos() - 1));
        }
    } else if (reader_.list_index() > 0) {
        if (!reader_.open_movie(reader_.list_index() - 1)) {
            return false;
        }
        reader_.set_index_pos(static_cast<uint16_t>(reader_.index_count() - 1));
    } else {
        at_first_entry_ = true;
    }
    return true;
}

bool Engine::show_index_entry() {
    if (!reader_.seek_to_index_entry(reader_.index_pos())) {
        return false;
    }
    presenter_.show_frame(reader_.queue_head());
    return true;
}

bool Engine::step_frame() {
    if (reader_.next_frame() >= reader_.frame_count()) {
        // Every record has been read: the shown frame is the movie's last.
        if (reader_.list_index() >= play_list_.list_last()) {
            return true;
        }
        if (!reader_.open_movie(reader_.list_index() + 1)) {
            return false;
        }
        presenter_.show_frame(reader_.queue_head());
    }
    if (!read_until_queued_after(playback_.shown_slot())) {
        return errors_.ok();
    }
    FrameSlot* next = playback_.shown_slot()->next;
    {
        InterruptGuard guard(interrupts_);
        reader_.release_frames_before(next);
        playback_.move_playing_to(next);
    }
    presenter_.show_frame(next);  // the playing frame: its picture reaches the screen
    return true;
}

bool Engine::read_until_queued_after(const FrameSlot* slot) {
    // Each read brings in at most one block; the reader lowers frame_count when the file ends
    // early and refuses a record that can never be queued, so the loop ends either way.
    while (slot->next == nullptr) {
        if (reader_.next_frame() >= reader_.frame_count() || !errors_.ok()) {
            return false;
        }
        reader_.read_next_frame();
    }
    return true;
}

}  // namespace qivo
