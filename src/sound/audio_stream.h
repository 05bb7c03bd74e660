// The audio stream: each frame's sound block goes to the device the moment the one before it
// has played out, and that completion moves the playing frame on, so the sound paces the
// pictures. Two buffers take turns: while one plays, the other receives the next frame's block.
//
// on_audio_done runs at interrupt time and touches the playback state (playing_slot and
// sound_state), the buffers, their owners and the sample; the foreground calls stop_audio, which
// disarms the routine first, before it drops frames or changes movie.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "movie/frame_slot.h"
#include "movie/playback_state.h"
#include "movie/reader_listener.h"
#include "platform/interrupts.h"
#include "platform/sound_kit.h"
#include "sound/sound_device.h"
#include "sound/sound_format.h"

namespace qivo {

class AudioStream : public ReaderListener {
public:
    static constexpr int32_t NO_SAMPLE = -1;  // no handle the kit gives, 0 included

    AudioStream(SoundKit& kit, Interrupts& interrupts, const SoundDevice& device,
                PlaybackState& playback);
    // Silences a sample still playing, so that the kit never reads the buffers after they go.
    ~AudioStream() override;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Hands the slot's block to the device now, starting the sample or continuing it, then
    // prepares the next frame's block when a buffer is free.
    void start_frame_audio(const FrameSlot* slot);
    // Makes the slot the shown and the playing frame and starts the sound with it.
    void begin_audio_at(FrameSlot* slot);
    // The completion routine: event code 0 means the block handed over last has played out.
    void on_audio_done(uint32_t event_code);
    // Disarms on_audio_done, then silences the device and forgets the buffers' owners.
    void stop_audio();
    // Forgets the sample and both owners, and arms on_audio_done.
    void reset_audio_state();
    // 0..VOLUME_MAX (larger values are taken as VOLUME_MAX); later blocks start at it too.
    void set_volume(uint32_t volume);

    // ReaderListener: the sound of the movie just opened, before its first block plays; and a
    // slot leaving memory, whose buffer then has no owner.
    void set_audio_format(const MovieSound& sound) override;
    void slot_freed(const FrameSlot* slot) override;

    // The routine both records name; the kit calls it with (sample handle, event code).
    KitRoutine& completion_routine() { return completion_; }

    const uint8_t* sound_buffer(int buffer) const { return buffers_[buffer].data(); }
    const FrameSlot* buffer_owner(int buffer) const { return owners_[buffer].load(); }
    const SampleRecord& sample_record(int buffer) const { return records_[buffer].record; }
    int32_t sample_handle() const { return sample_handle_.load(); }
    bool sample_playing() const { return sample_handle() != NO_SAMPLE; }
    bool audio_armed() const { return audio_armed_.load(); }

private:
    class Completion : public KitRoutine {
    public:
        explicit Completion(AudioStream& stream) : stream_(stream) {}
        void run(uint32_t, uint32_t event_code) override { stream_.on_audio_done(event_code); }

    private:
        AudioStream& stream_;
    };

    void fill_buffer(int buffer, const FrameSlot& slot);
    void forget_owners();

    SoundKit& kit_;
    Interrupts& interrupts_;
    const SoundDevice& device_;
    PlaybackState& playback_;
    Completion completion_{*this};

    MovieSound sound_;
    std::array<std::array<uint8_t, SOUND_BUFFER_BYTES>, 2> buffers_{};
    // Written at interrupt time when a buffer is filled, and by the foreground when a slot
    // leaves memory: atomic, so that neither sees the other's store half made.
    std::array<std::atomic<const FrameSlot*>, 2> owners_{};
    std::array<uint32_t, 2> buffer_lengths_{};  // samples the buffer holds for its owner
    // The kit's record is packed; each starts on its own 8-byte boundary so that its words
    // lie aligned for the kit that reads them.
    struct alignas(8) AlignedRecord {
        SampleRecord record;
    };
    std::array<AlignedRecord, 2> records_{};
    std::atomic<int32_t> sample_handle_{NO_SAMPLE};
    std::atomic<bool> audio_armed_{false};
};

}  // namespace qivo
