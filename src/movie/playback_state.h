// What the foreground and the sound completion share while a movie plays: the frame whose sound
// block plays (playing_slot), the frame last shown (shown_slot) and its number (current_frame),
// and sound_state, the word in which the completion tells the engine what happened since the
// engine last looked. This is their one owner: every change is one of the named steps below, so
// the ways they move are all read here.
//
// The completion runs at interrupt time (the audio thread on the host). The two values it writes
// are atomic, so that neither side sees the other's store half made. The foreground holds
// interrupts off around every step that stores playing_slot, and around take_sound_event, so
// that the word and the frame it takes belong to the same completion; the steps say so, and
// leave the guard to the caller, who often has more to do under it.
#pragma once

#include <atomic>
#include <cstdint>

#include "movie/frame_slot.h"

namespace qivo {

enum class SoundState : uint16_t {
    SOUND_IDLE = 0,      // nothing since the engine last looked
    SOUND_ADVANCED = 1,  // the sound moved on to the next frame
    SOUND_STARVED = 2,   // a block ended with no next frame queued
};

// What the completion left for the engine: the word, and the frame playing when it was taken.
struct SoundEvent {
    SoundState state = SoundState::SOUND_IDLE;
    FrameSlot* target = nullptr;
};

class PlaybackState {
public:
    PlaybackState() = default;
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    FrameSlot* playing_slot() const { return playing_slot_.load(); }
    FrameSlot* shown_slot() const { return shown_slot_; }
    SoundState sound_state() const { return sound_state_.load(); }
    uint32_t current_frame() const { return current_frame_; }

    // --- The sound completion, at interrupt time ------------------------------------------
    // The playing frame's block played out and `next`'s block was handed over: next plays.
    void sound_advanced(FrameSlot* next) {
        playing_slot_ = next;
        sound_state_ = SoundState::SOUND_ADVANCED;
    }
    // The sound ran dry: a block ended with no next frame queued, or no block could start. Also
    // the engine's, with interrupts off, when it finds nothing queued after the shown frame.
    void sound_starved() { sound_state_ = SoundState::SOUND_STARVED; }

    // --- The foreground -------------------------------------------------------------------
    // show_frame presented `slot`: it is the frame on the screen.
    void frame_shown(FrameSlot* slot) {
        current_frame_ = slot->frame_number;
        shown_slot_ = slot;
    }
    // Reading restarted at `frame_number` (a movie opened, a seek): it is the current frame,
    // from which find_index_entry starts, though nothing of it has been shown yet.
    void restart_at(uint32_t frame_number) { current_frame_ = frame_number; }
    // The frame on the screen was read once more: `slot` stands for it from now on.
    void reread_shown(FrameSlot* slot) { frame_shown(slot); }
    // The sound starts afresh at `slot`, the frame on the screen. Interrupts held off.
    void play_from(FrameSlot* slot) {
        shown_slot_ = slot;
        playing_slot_ = slot;
    }
    // The engine moved the sound on to `slot` itself: after the sound ran dry, or by a single
    // step. Interrupts held off: the frames before `slot` are let go in the same step.
    void move_playing_to(FrameSlot* slot) { playing_slot_ = slot; }
    // Takes and clears what the completion left, with the frame then playing. Interrupts held
    // off.
    SoundEvent take_sound_event() {
        return SoundEvent{sound_state_.exchange(SoundState::SOUND_IDLE), playing_slot_.load()};
    }
    // Drops whatever the completion left: it speaks of a sound that was stopped, or that starts
    // afresh now.
    void forget_sound_event() { sound_state_ = SoundState::SOUND_IDLE; }

private:
    std::atomic<FrameSlot*> playing_slot_{nullptr};
    FrameSlot* shown_slot_ = nullptr;
    std::atomic<SoundState> sound_state_{SoundState::SOUND_IDLE};
    uint32_t current_frame_ = 0;
};

}  // namespace qivo
