// The playback engine: the foreground loop that plays the play list, paced by the sound. It
// never waits: every pass does one bounded piece of work and returns to polling.
#pragma once

#include <cstdint>

#include "base/error_record.h"
#include "movie/frame_slot.h"
#include "movie/play_list.h"
#include "movie/playback_state.h"
#include "platform/interrupts.h"
#include "player/play_mode.h"
#include "video/change_map.h"

namespace qivo {

class MovieReader;
class Presenter;
class AudioStream;

class Engine {
public:
    // The playback state is the reader's: the frames it names are the reader's queued slots.
    Engine(MovieReader& reader, Presenter& presenter, AudioStream& audio, PlayList& play_list,
           ErrorRecord& errors, Interrupts& interrupts);

    // The keyboard and mouse polling of the loop; none until the control panel is wired.
    void set_input(InputPoller* input) { input_ = input; }

    void play_loop();
    // Shows the queue's head frame and starts the sound afresh with it, as playing begins or
    // resumes at a frame.
    bool start_playing();
    // start_playing, and PLAY when it succeeds: how the play loop and the speed test begin a
    // movie just opened.
    bool begin_playing();
    bool pace_play();
    void sync_to_sound();
    bool set_play_mode(PlayMode mode);
    bool forward_step();
    bool rewind_step();
    bool step_back();
    bool step_frame();

    // Stops the sound and drops every queued frame, with whatever the sound completion left:
    // before the movie changes, and when playing is left.
    void stop_playback();
    // Starts the sound again at the frame on the screen, after it was stopped there.
    void resume_sound_at_shown();

    PlayMode play_mode() const { return play_mode_; }
    uint16_t late_count() const { return late_count_; }
    void clear_late_count() { late_count_ = 0; }

    // The band the control panel covers, computed by play_loop from the picture size.
    uint16_t panel_cut_line() const { return panel_cut_line_; }
    const ChangeMap* panel_map() const { return &panel_map_; }

private:
    void compute_panel_cut();
    // Playing is left: reading restarts at the frame on the screen, read once more; its picture
    // is not decoded again.
    bool restart_at_shown();
    // sync_to_sound's two events: the sound moved on to `target`, or it ran dry.
    void show_due_frames(const FrameSlot* target);
    void restart_starved_sound();
    // One entry back in the seek index, or into the previous play-list entry's last entry;
    // at_first_entry_ tells when there is nothing before.
    bool step_back_one_entry();
    bool show_index_entry();
    bool read_until_queued_after(const FrameSlot* slot);

    MovieReader& reader_;
    Presenter& presenter_;
    AudioStream& audio_;
    PlayList& play_list_;
    ErrorRecord& errors_;
    Interrupts& interrupts_;
    PlaybackState& playback_;
    InputPoller* input_ = nullptr;

    PlayMode play_mode_ = PlayMode::STOP;
    uint16_t late_count_ = 0;
    bool at_first_entry_ = false;
    uint16_t panel_cut_line_ = 180;
    ChangeMap panel_map_{};
};

}  // namespace qivo
