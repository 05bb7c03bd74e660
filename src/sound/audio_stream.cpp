#include "sound/audio_stream.h"

#include <algorithm>
#include <cstring>

#include "sound/frame_sound.h"

namespace qivo {

AudioStream::AudioStream(SoundKit& kit, Interrupts& interrupts, const SoundDevice& device,
                         PlaybackState& playback)
    : kit_(kit), interrupts_(interrupts), device_(device), playback_(playback) {
    for (int b = 0; b < 2; ++b) {
        SampleRecord& record = records_[b].record;
        record.data.set(buffers_[b].data());
        record.length = 0;
        record.word_16 = 2;
        record.volume = VOLUME_MAX;
        record.word_24 = 0xFFFF;
        record.completion.set(static_cast<KitRoutine*>(&completion_));
        record.format = FORMAT_BASE;
    }
}

AudioStream::~AudioStream() {
    if (sample_playing()) {
        stop_audio();
    }
    audio_armed_ = false;
}

void AudioStream::fill_buffer(int buffer, const FrameSlot& slot) {
    std::span<uint8_t, SOUND_BUFFER_BYTES> out{buffers_[buffer]};
    size_t length = 0;
    if (sound_.sound_mode == 0) {
        // No sound in the movie: a frame's worth of silence keeps the pictures at their rate.
        length = silent_block_length(sound_.frame_rate);
        std::memset(out.data(), SILENT_SAMPLE, length);
    } else {
        length = frame_sound_samples(frame_sound_block(slot, sound_.adpcm != 0), out);
    }
    buffer_lengths_[buffer] = static_cast<uint32_t>(length);
    owners_[buffer] = &slot;
}

void AudioStream::start_frame_audio(const FrameSlot* slot) {
    if (slot == nullptr) {
        return;
    }
    int buffer = 0;
    if (owners_[0] == slot) {
        buffer = 0;
    } else if (owners_[1] == slot) {
        buffer = 1;
    } else {
        buffer = owners_[0] == nullptr ? 0 : 1;
        fill_buffer(buffer, *slot);
    }
    // The length is what the buffer holds, which a clamped or short block may make less than
    // the slot's sound_length: the device never plays bytes of an earlier block.
    records_[buffer].record.length = buffer_lengths_[buffer];

    const int32_t handle = sample_handle_.load();
    if (handle != NO_SAMPLE) {
        kit_.kit_continue_sample(device_.driver_handle(), handle, records_[buffer].record);
    } else {
        // A kit with no free sample gives -1: then nothing plays and no completion will ever
        // come, so the engine is told the sound ran dry; it counts the frame late and tries
        // the next one, and a movie (or the speed test, which polls no key) still ends.
        const int32_t started =
            kit_.kit_start_sample(device_.driver_handle(), records_[buffer].record);
        sample_handle_ = started < 0 ? NO_SAMPLE : started;
        if (started < 0) {
            playback_.sound_starved();
        }
    }

    // Only now, with the due block handed over, is the next one prepared.
    const FrameSlot* next = slot->next;
    if (next != nullptr) {
        if (owners_[0] == nullptr) {
            fill_buffer(0, *next);
        } else if (owners_[1] == nullptr) {
            fill_buffer(1, *next);
        }
    }
}

void AudioStream::begin_audio_at(FrameSlot* slot) {
    {
        InterruptGuard guard(interrupts_);
        playback_.play_from(slot);
    }
    reset_audio_state();
    start_frame_audio(slot);
}

void AudioStream::on_audio_done(uint32_t event_code) {
    if (!audio_armed_.load() || event_code != 0) {
        return;
    }
    FrameSlot* playing = playback_.playing_slot();
    if (playing == nullptr) {
        return;
    }
    FrameSlot* next = playing->next;
    if (next != nullptr) {
        start_frame_audio(next);
        playback_.sound_advanced(next);
    } else {
        playback_.sound_starved();
    }
}

void AudioStream::stop_audio() {
    audio_armed_ = false;
    const int32_t handle = sample_handle_.load();
    if (handle != NO_SAMPLE) {
        kit_.kit_stop_sample(device_.driver_handle(), handle);
        sample_handle_ = NO_SAMPLE;
        forget_owners();
    }
}

void AudioStream::forget_owners() {
    for (auto& owner : owners_) {
        owner = nullptr;
    }
}

void AudioStream::reset_audio_state() {
    sample_handle_ = NO_SAMPLE;
    forget_owners();
    audio_armed_ = true;
}

void AudioStream::set_volume(uint32_t volume) {
    volume = std::min(volume, VOLUME_MAX);
    {
        // The completion routine hands these records to the kit at interrupt time.
        InterruptGuard guard(interrupts_);
        records_[0].record.volume = volume;
        records_[1].record.volume = volume;
    }
    const int32_t handle = sample_handle_.load();
    if (handle != NO_SAMPLE) {
        kit_.kit_set_sample_volume(device_.driver_handle(), handle, volume);
    }
}

void AudioStream::set_audio_format(const MovieSound& sound) {
    sound_ = sound;
    for (AlignedRecord& aligned : records_) {
        aligned.record.word_16 = 2;
        aligned.record.format = sound.sound_mode == 2 ? FORMAT_MODE2 : FORMAT_BASE;
    }
}

void AudioStream::slot_freed(const FrameSlot* slot) {
    for (auto& owner : owners_) {
        const FrameSlot* expected = slot;
        owner.compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace qivo
