#include "codec/movie_walk.h"

namespace qivo::codec {

namespace {

// A guard against a sound device that never reports a block played: the simulated clocks move
// on to their next interrupt at every wait, so a frame's block takes a few dozen waits.
constexpr uint32_t WAIT_LIMIT = 1'000'000;

}  // namespace

MovieWalk::MovieWalk(const Machine& machine)
    : machine_(machine),
      errors_(machine.console),
      play_list_(machine.files, errors_),
      reader_(std::make_unique<MovieReader>(machine_, errors_, play_list_)),
      screen_(machine.vga),
      presenter_(std::make_unique<Presenter>(machine.vga, screen_, reader_->layout(),
                                             reader_->playback())),
      device_(machine.kit, machine.console),
      stream_(std::make_unique<AudioStream>(machine.kit, machine.interrupts, device_,
                                            reader_->playback())) {
    errors_.set_quiet(true);
    reader_->set_listener(stream_.get());
}

MovieWalk::~MovieWalk() {
    stop();
    reader_->set_listener(nullptr);
}

std::string MovieWalk::error_message() const {
    if (failure_ != nullptr) {
        return failure_;
    }
    return error_text(errors_.code());
}

bool MovieWalk::open(const std::string& name) {
    if (opened_) {
        return false;  // one movie a walk
    }
    if (!reader_->alloc_ring_area()) {
        errors_.raise(ERR_READ_BUFFER, "read-ahead ring", "no conventional memory");
        return false;
    }
    reader_->reset_playback_state();
    screen_.enter_graphics_mode();  // every colour black until the first key frame
    name_ = name;
    play_list_.set_single_movie(name_.c_str());
    if (!errors_.ok() || !reader_->open_movie(0)) {
        return false;
    }
    presenter_->set_change_map(nullptr);
    screen_.read_palette(palette_);
    opened_ = true;
    return true;
}

const WalkFrame* MovieWalk::next() {
    if (!opened_ || ended_) {
        return nullptr;
    }
    if (!playing_) {
        // As playing starts: the first frame is shown and its sound starts with it.
        playing_ = true;
        if (!start_sound()) {
            stop();
            return nullptr;
        }
        FrameSlot* head = reader_->queue_head();
        presenter_->show_frame(head);
        stream_->begin_audio_at(head);
        return present(head);
    }
    FrameSlot* shown = reader_->playback().shown_slot();
    FrameSlot* next = queue_next(shown);
    if (next == nullptr || !wait_for_sound(shown, next)) {
        stop();
        return nullptr;
    }
    presenter_->show_frame(next);
    {
        InterruptGuard guard(machine_.interrupts);
        reader_->release_frames_before(next);
    }
    return present(next);
}

bool MovieWalk::start_sound() {
    if (!device_.is_set_up() && !device_.setup_sound()) {
        failure_ = "the sound device cannot be set up";
        return false;
    }
    return true;
}

FrameSlot* MovieWalk::queue_next(const FrameSlot* shown) {
    // The reader bounds this wait: it stops queuing at the movie's last whole record and records
    // an error for a record it can never queue.
    while (shown->next == nullptr && errors_.ok() &&
           reader_->next_frame() < reader_->frame_count()) {
        reader_->read_next_frame();
    }
    FrameSlot* next = shown->next;
    // One frame further where the ring soon has room for it, as the player reads ahead in the
    // passes where nothing is due: then a short sound block does not run dry while the next
    // picture is drawn. A record refused on the way stops the walk only once every frame
    // before it has been given.
    for (uint32_t step = 0;
         next != nullptr && next->next == nullptr && errors_.ok() &&
         reader_->next_frame() < reader_->frame_count() && step < reader_->ring().block_count();
         ++step) {
        reader_->read_next_frame();
    }
    return next;
}

bool MovieWalk::wait_for_sound(const FrameSlot* shown, FrameSlot* next) {
    for (uint32_t waits = 0;; ++waits) {
        {
            InterruptGuard guard(machine_.interrupts);
            const SoundEvent event = reader_->playback().take_sound_event();
            if (event.target != shown) {
                // The completion has handed the next frame's block over. Running dry further on
                // is kept for the frame where it happened.
                if (event.state == SoundState::SOUND_STARVED) {
                    reader_->playback().sound_starved();
                }
                return true;
            }
            if (event.state == SoundState::SOUND_STARVED) {
                break;
            }
        }
        if (waits == WAIT_LIMIT) {
            failure_ = "the sound device stopped playing";
            return false;
        }
        machine_.interrupts.wait_for_interrupt();
    }
    // The sound ran dry at the shown frame (or the device started nothing): the next frame's
    // block starts now, as the engine restarts a starved sound.
    stream_->start_frame_audio(next);
    InterruptGuard guard(machine_.interrupts);
    reader_->playback().move_playing_to(next);
    return true;
}

const WalkFrame* MovieWalk::present(FrameSlot* slot) {
    if ((slot->flags & FRAME_KEY) != 0) {
        screen_.read_palette(palette_);  // only a key frame changes the colours
    }
    frame_.slot = slot;
    frame_.picture = presenter_->front_picture();
    frame_.palette = &palette_;
    frame_.sound = sound_of(slot);
    frame_.start_sample = next_start_;
    next_start_ += frame_.sound.size();
    ++walked_;
    return &frame_;
}

std::span<const uint8_t> MovieWalk::sound_of(const FrameSlot* slot) const {
    // Every frame handed out has had its block handed to the device, and its buffer is not
    // filled again before the frame leaves the queue.
    for (int b = 0; b < 2; ++b) {
        if (stream_->buffer_owner(b) == slot) {
            const uint32_t length = stream_->sample_record(b).length;
            return {stream_->sound_buffer(b), length};
        }
    }
    return {};
}

void MovieWalk::stop() {
    ended_ = true;
    if (opened_) {
        stream_->stop_audio();
        {
            InterruptGuard guard(machine_.interrupts);
            reader_->clear_frame_queue();
        }
        reader_->playback().forget_sound_event();
        reader_->close_movie_file();
    }
    device_.shutdown_sound();
}

}  // namespace qivo::codec
