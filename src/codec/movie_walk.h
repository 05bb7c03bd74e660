// One way through a movie for the tools: the movie plays on a machine it is given, through the
// player's own reader, presentation and audio stream, and each frame comes out in file order with
// the picture the player shows for it, the palette in force, the samples the sound device plays
// for it, and the moment it is shown.
//
// The sound paces the pictures: a frame is shown when its sound block starts, so its time is the
// count of samples played before it, and it stays for as many samples as its own block holds (a
// movie without sound plays a silent block a frame, as long as one frame at its frame rate). The
// walk follows that pacing itself: it waits for each completion of the sound device before it
// shows the next frame. On a machine whose clock is simulated (the tools' headless machine, the
// tests' machine) waiting costs nothing, and a movie walks as fast as it decodes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error_record.h"
#include "movie/frame_slot.h"
#include "movie/movie_header.h"
#include "movie/movie_reader.h"
#include "movie/picture_layout.h"
#include "movie/play_list.h"
#include "platform/machine.h"
#include "sound/audio_stream.h"
#include "sound/sound_device.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo::codec {

// One frame as playing gives it. Valid until the walk moves on.
struct WalkFrame {
    const FrameSlot* slot = nullptr;  // the frame as its record holds it
    // The picture the player shows: 64000 bytes in the screen's layout, the movie's rectangle at
    // layout.offset, 320 bytes a line.
    const uint8_t* picture = nullptr;
    const std::array<uint8_t, PALETTE_BYTES>* palette = nullptr;  // the DAC in force, 6-bit
    std::span<const uint8_t> sound;  // what the sound device plays for this frame
    uint64_t start_sample = 0;       // samples played before it is shown, SOUND_RATE a second

    uint32_t frame_number() const { return slot->frame_number; }
    uint64_t end_sample() const { return start_sample + sound.size(); }
};

class MovieWalk {
public:
    // The walk takes the machine's conventional memory for its read-ahead ring and, from the first
    // frame on, its sound device.
    explicit MovieWalk(const Machine& machine);
    ~MovieWalk();
    MovieWalk(const MovieWalk&) = delete;
    MovieWalk& operator=(const MovieWalk&) = delete;

    // Opens a movie file as the player does: the same checks, the first frame queued. False with
    // error() set.
    bool open(const std::string& name);

    // The next frame in file order, or null once the movie has ended or when an error stops it
    // (error() then says which). The first call starts the sound.
    const WalkFrame* next();

    // What stopped the walk: the player's error code when the movie failed, ERR_NONE
    // otherwise; error_message() also covers a sound device that failed. The record keeps what
    // failed and why, and tells the console nothing: the tools word their failures themselves.
    ErrorCode error() const { return errors_.code(); }
    const ErrorRecord& errors() const { return errors_; }
    std::string error_message() const;
    bool failed() const { return !errors_.ok() || failure_ != nullptr; }
    const std::string& movie_name() const { return name_; }
    // What the reader made of the header. frame_count() is lowered when the file ends before
    // the frame count its header gives, once the walk gets there.
    const MovieHeader& header() const { return reader_->header(); }
    const PictureLayout& layout() const { return reader_->layout(); }
    uint32_t frame_count() const { return reader_->frame_count(); }
    std::span<const IndexEntry> index() const { return reader_->index(); }
    // Frames handed out so far.
    uint32_t frames_walked() const { return walked_; }

private:
    bool start_sound();
    FrameSlot* queue_next(const FrameSlot* shown);
    bool wait_for_sound(const FrameSlot* shown, FrameSlot* next);
    const WalkFrame* present(FrameSlot* slot);
    std::span<const uint8_t> sound_of(const FrameSlot* slot) const;
    void stop();

    Machine machine_;
    ErrorRecord errors_;
    PlayList play_list_;
    std::unique_ptr<MovieReader> reader_;
    Screen screen_;
    std::unique_ptr<Presenter> presenter_;
    SoundDevice device_;
    std::unique_ptr<AudioStream> stream_;

    std::string name_;  // the play list keeps a pointer to it
    const char* failure_ = nullptr;
    bool opened_ = false;
    bool playing_ = false;
    bool ended_ = false;
    uint32_t walked_ = 0;
    uint64_t next_start_ = 0;
    std::array<uint8_t, PALETTE_BYTES> palette_{};
    WalkFrame frame_;
};

}  // namespace qivo::codec
