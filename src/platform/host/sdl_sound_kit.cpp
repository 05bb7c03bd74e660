/*
 * Carries the program's sound kit calls onto one SDL audio device: detection opens the device at
 * 22050, and driver init reopens it when the record asks another rate, then publishes the output
 * buffer and clears the voices under the interrupt line before unpausing. From then on SDL's
 * callback runs mix, which adds every voice's blocks in chunks, clips, applies the host gain and
 * wakes the pacer when the first finished block is heard. The sample calls change the same voices
 * under the same recursive line, so a completion routine called from mix or from the service tick
 * can continue or stop samples. Calls go in order: detect_init, detect_find, detect_settings, then
 * driver_init before any sample call.
 */
#include "platform/host/sdl_sound_kit.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/host/host_interrupts.h"
#include "platform/host/idle_pacer.h"
#include "platform/host/output_gain.h"
#include "platform/host/sdl_session.h"
#include "platform/host/thread_signals.h"

namespace qivo {

namespace {

constexpr KitError KIT_NOT_LOADED = 1;
constexpr KitError KIT_NULL_POINTER = 2;
constexpr KitError KIT_ALREADY_INITIALIZED = 3;
constexpr KitError KIT_MEMORY = 5;
constexpr KitError KIT_INVALID_DRIVER_ID = 6;
constexpr KitError KIT_NO_HARDWARE = 8;
constexpr KitError KIT_ALREADY_LOADED = 9;
constexpr KitError KIT_INVALID_HANDLE = 10;
constexpr KitError KIT_NO_HANDLES = 11;
constexpr KitError KIT_INVALID_DATA = 14;

// Bounds that kit_driver_init accepts for a record's sample rate, after 0 there has become
// DEFAULT_RATE.
constexpr uint32_t MIN_RATE = 4000;
constexpr uint32_t MAX_RATE = 48000;
constexpr size_t MIX_CHUNK = 1024;  // mixed at a time, on the audio thread's stack
// Nanoseconds per second, for turning a count of samples into a time: 512 samples at 22050 a
// second last 512e9 / 22050, about 23.2 ms.
constexpr HostNanos ONE_SECOND = 1'000'000'000;

using Line = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The timer is built on the interrupt line's own mutex, so its routines run holding the lock that
// mix and the sample calls take.
SdlSoundKit::SdlSoundKit(SdlSession& sdl, HostInterrupts& interrupts, IdlePacer& pacer,
                         const OutputGain* gain)
    : sdl_(sdl), interrupts_(interrupts), pacer_(pacer), gain_(gain), timer_(interrupts.line()) {}

// The timer stops first so that no service tick runs on a closing device; neither step holds the
// line, since closing waits for the callback, which takes it.
SdlSoundKit::~SdlSoundKit() {
    timer_.stop();
    close_device();
}

// Integer division truncates toward zero, so both halves round toward 128: sample 200 at 0x4000
// gives 72 * 16384 / 32767 = 36, so 164; sample 0 at VOLUME_MAX gives 0.
uint8_t SdlSoundKit::apply_volume(uint8_t sample, uint32_t volume) {
    volume = std::min(volume, VOLUME_MAX);
    const int32_t delta =
        (int32_t{sample} - 128) * static_cast<int32_t>(volume) / static_cast<int32_t>(VOLUME_MAX);
    return static_cast<uint8_t>(128 + delta);
}

bool SdlSoundKit::driver_loaded() const {
    // kit_driver_init and kit_driver_uninit write the flag under the line; the mutex is recursive,
    // so a caller already holding it can still ask.
    Line line(interrupts_.line());
    return driver_loaded_;
}

uint64_t SdlSoundKit::completions() const {
    Line line(interrupts_.line());
    return completions_;
}

// Detection.

KitError SdlSoundKit::kit_detect_init() {
    // A second init without an uninit in between is refused.
    if (detecting_) {
        return KIT_ALREADY_INITIALIZED;
    }
    detecting_ = true;
    return KIT_OK;
}

KitError SdlSoundKit::kit_detect_uninit() {
    detecting_ = false;
    return KIT_OK;
}

KitError SdlSoundKit::kit_detect_find(uint32_t driver_id, KitCaps& caps) {
    if (!detecting_) {
        return KIT_NOT_LOADED;
    }
    if (driver_id != DETECT_ID) {
        return KIT_INVALID_DRIVER_ID;
    }
    // The device opened here, at DEFAULT_RATE, stays open and paused; kit_driver_init keeps it
    // when the record asks for the same rate.
    if (device_ == 0 && !open_device(DEFAULT_RATE)) {
        return KIT_NO_HARDWARE;
    }
    found_ = true;
    // Every field of the caps but the driver id is left zero.
    std::memset(&caps, 0, sizeof(caps));
    caps.driver_id = DRIVER_ID;
    return KIT_OK;
}

KitError SdlSoundKit::kit_detect_settings(HardwareSettings& settings) {
    if (!detecting_) {
        return KIT_NOT_LOADED;
    }
    // found_ is set by a successful find and cleared again by kit_driver_uninit.
    if (!found_) {
        return KIT_NO_HARDWARE;
    }
    // No port, IRQ or DMA on this machine; the fourth value is the device's buffer in samples.
    settings = HardwareSettings{0, 0, 0, device_buffer_};
    return KIT_OK;
}

uint16_t SdlSoundKit::device_samples(uint32_t rate) {
    constexpr uint32_t MAX_BUFFER_MS = 25;
    // 22050 * 25 / 1000 = 551 gives 512; 48000 gives 1200, so 1024; 4000 gives 100, so 64. The max
    // with 1 keeps bit_floor off 0, which would ask SDL for no buffer at all.
    return static_cast<uint16_t>(std::bit_floor(std::max(rate * MAX_BUFFER_MS / 1000, 1u)));
}

bool SdlSoundKit::open_device(uint32_t rate) {
    std::string reason;
    // Starting SDL's audio subsystem is left to the session, which tries it once; either failure
    // here ends in the one warning below.
    if (!sdl_.start_audio()) {
        reason = sdl_.audio_reason();
    } else {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(rate);
        wanted.format = AUDIO_U8;
        wanted.channels = 1;
        wanted.samples = device_samples(rate);
        wanted.callback = &SdlSoundKit::audio_callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the hardware takes, so the driver always
        // mixes the format the movies carry. SDL's audio thread starts here.
        const AsyncSignalsBlocked signals;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ != 0) {
            device_rate_ = rate;
            // SDL may grant another buffer size than asked; the granted one is what settings and
            // the driver record report.
            device_buffer_ = obtained.samples;
            // SDL opens the device paused; kit_driver_init unpauses it once the voices are ready.
            return true;
        }
        reason = SDL_GetError();
    }
    host_warning("no sound device could be opened (" + reason +
                 "); to play anyway, set SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE=FILE, and "
                 "the sound goes to that file");
    return false;
}

void SdlSoundKit::close_device() {
    if (device_ != 0) {
        // Waits for the audio callback to finish: the caller must not hold the interrupt line.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

// The digital and timer systems.

KitError SdlSoundKit::kit_digi_init() {
    digi_ = true;
    return KIT_OK;
}

KitError SdlSoundKit::kit_digi_uninit() {
    digi_ = false;
    return KIT_OK;
}

KitError SdlSoundKit::kit_timer_init(uint32_t, uint32_t) {
    // The rate asks that the system's own tick be kept; the host's clock needs no keeping.
    timer_.start();
    return KIT_OK;
}

KitError SdlSoundKit::kit_timer_uninit() {
    timer_.stop();
    return KIT_OK;
}

KitError SdlSoundKit::kit_timer_add_event(uint32_t rate_hz, FarPointer routine, uint32_t& event) {
    if (!timer_.running()) {
        return KIT_NOT_LOADED;
    }
    if (routine.is_null()) {
        return KIT_NULL_POINTER;
    }
    if (rate_hz == 0 || rate_hz > KitTimer::MAX_RATE_HZ) {
        return KIT_INVALID_DATA;
    }
    const auto added = timer_.add(rate_hz, routine.get<KitRoutine>());
    if (!added) {
        return KIT_NO_HANDLES;
    }
    event = *added;
    Line line(interrupts_.line());
    update_service_demand();
    return KIT_OK;
}

KitError SdlSoundKit::kit_timer_remove_event(uint32_t event) {
    return timer_.remove(event) ? KIT_OK : KIT_INVALID_HANDLE;
}

// The driver.

KitError SdlSoundKit::kit_driver_init(uint32_t driver_id, const HardwareSettings&,
                                      DriverRecord& record, uint32_t& driver_handle) {
    if (driver_loaded()) {
        return KIT_ALREADY_LOADED;
    }
    if (driver_id != DRIVER_ID) {
        return KIT_INVALID_DRIVER_ID;
    }
    // A record rate of 0 stands for DEFAULT_RATE.
    const uint32_t rate = record.sample_rate == 0 ? DEFAULT_RATE : record.sample_rate;
    if (rate < MIN_RATE || rate > MAX_RATE || record.dma_buffer_bytes == 0) {
        return KIT_INVALID_DATA;
    }
    uint8_t* output = nullptr;
    std::unique_ptr<uint8_t[]> own;
    if (record.kit_allocates_buffer != 0) {
        own.reset(new (std::nothrow) uint8_t[record.dma_buffer_bytes]);
        if (!own) {
            return KIT_MEMORY;
        }
        // 0x80 is silence in unsigned 8-bit sound.
        std::memset(own.get(), 0x80, record.dma_buffer_bytes);
        output = own.get();
    } else {
        output = record.output_buffer.get<uint8_t>();
        if (output == nullptr) {
            return KIT_NULL_POINTER;
        }
    }
    // The device is reopened before the line is taken, because closing it waits for the callback.
    if (device_ != 0 && device_rate_ != rate) {
        close_device();
    }
    if (device_ == 0 && !open_device(rate)) {
        return KIT_NO_HARDWARE;
    }
    {
        // Buffer, voices and the loaded flag change together under the line, so the callback never
        // sees them half set.
        Line line(interrupts_.line());
        own_output_ = std::move(own);
        output_ = output;
        output_bytes_ = record.dma_buffer_bytes;
        voices_.fill(Voice{});
        driver_loaded_ = true;
        update_service_demand();
    }
    record.output_buffer.set(output);
    record.service_routine.set(static_cast<KitRoutine*>(&service_));
    // The record's kit value carries the device buffer in samples, as the detection settings do.
    record.kit_value = device_buffer_;
    driver_handle = DRIVER_HANDLE;
    // Unpausing starts the callback, only after everything it reads is in place.
    SDL_PauseAudioDevice(device_, 0);
    return KIT_OK;
}

KitError SdlSoundKit::kit_driver_uninit(uint32_t driver_handle, uint32_t free_buffer, uint32_t) {
    {
        // Silences every sample first, so that nothing is read from a caller's memory again.
        Line line(interrupts_.line());
        if (!driver_loaded_ || driver_handle != DRIVER_HANDLE) {
            return KIT_INVALID_HANDLE;
        }
        voices_.fill(Voice{});
        output_ = nullptr;
        output_bytes_ = 0;
        driver_loaded_ = false;
        update_service_demand();
    }
    // Closed outside the line, as close_device requires.
    close_device();
    // When free_buffer is 0 the kit's own buffer stays allocated until the next kit_driver_init
    // replaces it or the kit is destroyed.
    if (free_buffer != 0) {
        own_output_.reset();
    }
    found_ = false;
    return KIT_OK;
}

// Samples.

bool SdlSoundKit::make_block(const SampleRecord& record, Block& block) {
    block.data = record.data.get<const uint8_t>();
    block.length = record.length;
    const uint32_t volume = record.volume;  // a copy: the packed record may sit at any address
    block.volume = std::min(volume, VOLUME_MAX);
    block.completion = record.completion.get<KitRoutine>();
    // Only a block with bytes but no data is refused; an empty block with null data is accepted
    // and later reported by the service.
    return block.length == 0 || block.data != nullptr;
}

SdlSoundKit::Voice* SdlSoundKit::voice_for(uint32_t driver_handle, int32_t sample) {
    // A sample that was never started, or has been stopped, is no handle; so is any index outside
    // 0..31.
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE || sample < 0 || sample >= SAMPLE_COUNT ||
        !voices_[sample].in_use) {
        return nullptr;
    }
    return &voices_[sample];
}

int32_t SdlSoundKit::kit_start_sample(uint32_t driver_handle, const SampleRecord& record) {
    Block block;
    Line line(interrupts_.line());
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE || !make_block(record, block)) {
        return -1;
    }
    // The lowest free slot wins; -1 covers an unloaded driver, a refused block and all 32 samples
    // in use.
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        Voice& voice = voices_[index];
        if (!voice.in_use) {
            voice = Voice{};
            voice.in_use = true;
            voice.has_block = true;
            voice.block = block;
            update_service_demand();
            return index;
        }
    }
    return -1;
}

KitError SdlSoundKit::kit_continue_sample(uint32_t driver_handle, int32_t sample,
                                          const SampleRecord& record) {
    Line line(interrupts_.line());
    Voice* voice = voice_for(driver_handle, sample);
    if (voice == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    Block block;
    if (!make_block(record, block)) {
        return KIT_NULL_POINTER;
    }
    // A sample whose blocks have all played takes the new block as its current one at once, from
    // its start.
    if (!voice->has_block) {
        voice->has_block = true;
        voice->block = block;
        voice->position = 0;
        update_service_demand();
        return KIT_OK;
    }
    // At most QUEUE_LENGTH blocks wait behind the playing one; a fifth is refused.
    if (voice->queued == QUEUE_LENGTH) {
        return KIT_NO_HANDLES;
    }
    voice->queue[voice->queued++] = block;
    return KIT_OK;
}

KitError SdlSoundKit::kit_stop_sample(uint32_t driver_handle, int32_t sample) {
    Line line(interrupts_.line());
    Voice* voice = voice_for(driver_handle, sample);
    if (voice == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    *voice = Voice{};
    update_service_demand();
    return KIT_OK;
}

KitError SdlSoundKit::kit_set_sample_volume(uint32_t driver_handle, int32_t sample,
                                            uint32_t volume) {
    Line line(interrupts_.line());
    Voice* voice = voice_for(driver_handle, sample);
    if (voice == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    volume = std::min(volume, VOLUME_MAX);
    // Only the current and queued blocks change; a block continued later keeps its own record's
    // volume.
    voice->block.volume = volume;
    for (size_t i = 0; i < voice->queued; ++i) {
        voice->queue[i].volume = volume;
    }
    return KIT_OK;
}

// Interrupt time.

void SDLCALL SdlSoundKit::audio_callback(void* kit, Uint8* stream, int length) {
    // A negative length from SDL is treated as nothing to fill.
    static_cast<SdlSoundKit*>(kit)->mix(stream, length > 0 ? static_cast<size_t>(length) : 0);
}

void SdlSoundKit::mix(uint8_t* stream, size_t length) {
    // The buffer asked for now is heard from now on, a sample every 1/rate seconds.
    const HostNanos start = monotonic_nanos();
    // The host's gain as it is when the buffer is asked for: a change that a completion in the
    // middle of this buffer leads to belongs to the next one.
    const int level = gain_ != nullptr ? gain_->level() : 100;
    HostNanos first_heard = 0;
    {
        Line line(interrupts_.line());
        size_t done = 0;
        while (done < length) {
            size_t chunk = std::min(length - done, MIX_CHUNK);
            if (output_ != nullptr) {
                // With an output buffer the chunk is capped at its size, since each chunk is
                // written there before it is copied to the stream: 512 bytes into a 256-byte
                // buffer go as two chunks.
                chunk = std::min<size_t>(chunk, output_bytes_);
            }
            const HostNanos chunk_start =
                start + static_cast<HostNanos>(done) * ONE_SECOND / device_rate_;
            // Thirty-two voices at most 128 from the midpoint sum to 4096 either way, well within
            // 16 bits.
            std::array<int16_t, MIX_CHUNK> sum{};
            for (int index = 0; index < SAMPLE_COUNT; ++index) {
                const HostNanos heard = mix_voice(index, sum.data(), chunk, chunk_start);
                // The earliest finished block over all voices and chunks decides when the
                // foreground is woken.
                if (heard != 0 && (first_heard == 0 || heard < first_heard)) {
                    first_heard = heard;
                }
            }
            uint8_t* out = output_ != nullptr ? output_ : stream + done;
            for (size_t i = 0; i < chunk; ++i) {
                out[i] = static_cast<uint8_t>(std::clamp(128 + sum[i], 0, 255));
            }
            if (out != stream + done) {
                std::memcpy(stream + done, out, chunk);
            }
            done += chunk;
        }
        // The gain runs once over the whole buffer, after every chunk is clipped.
        apply_output_gain(stream, length, level);
        // Completions run during mixing may have left empty blocks waiting, which the service must
        // then report.
        update_service_demand();
    }
    // Woken outside the line, after it is released.
    if (first_heard != 0) {
        pacer_.wake_at(first_heard);
    }
}

void SdlSoundKit::apply_output_gain(uint8_t* stream, size_t length, int level) {
    if (level == 100) {
        return;
    }
    // After the clipping, as a volume knob behind the sound card's output is.
    for (size_t i = 0; i < length; ++i) {
        stream[i] = static_cast<uint8_t>(128 + OutputGain::scale(int32_t{stream[i]} - 128, level));
    }
}

HostNanos SdlSoundKit::mix_voice(int index, int16_t* sum, size_t length, HostNanos start) {
    HostNanos first_heard = 0;
    size_t mixed = 0;
    Voice& voice = voices_[index];
    // Blocks handed over by a completion routine continue in the same pass, without a gap.
    while (mixed < length && voice.in_use && voice.has_block && voice.block.length != 0) {
        const Block& block = voice.block;
        const size_t take = std::min<size_t>(length - mixed, block.length - voice.position);
        const uint8_t* source = block.data + voice.position;
        const auto volume = static_cast<int32_t>(block.volume);
        for (size_t i = 0; i < take; ++i) {
            sum[mixed + i] =
                static_cast<int16_t>(sum[mixed + i] + (int32_t{source[i]} - 128) * volume /
                                                          static_cast<int32_t>(VOLUME_MAX));
        }
        mixed += take;
        voice.position += static_cast<uint32_t>(take);
        if (voice.position == block.length) {
            if (first_heard == 0) {
                // The time just after the block's last sample: ending 300 samples into a chunk at
                // 22050 puts it about 13.6 ms after the chunk's start.
                first_heard = start + static_cast<HostNanos>(mixed) * ONE_SECOND / device_rate_;
            }
            finish_block(index);
        }
    }
    return first_heard;
}

void SdlSoundKit::finish_block(int index) {
    Voice& voice = voices_[index];
    // Taken before the next queued block overwrites voice.block.
    KitRoutine* completion = voice.block.completion;
    if (voice.queued > 0) {
        voice.block = voice.queue[0];
        // Shifts the queue down one place: with 3 queued, entries 1 and 2 become 0 and 1.
        std::move(voice.queue.begin() + 1, voice.queue.begin() + voice.queued, voice.queue.begin());
        --voice.queued;
    } else {
        voice.has_block = false;
    }
    voice.position = 0;
    ++completions_;
    // Called after the voice is advanced, so the routine may continue or stop this same sample.
    if (completion != nullptr) {
        completion->run(static_cast<uint32_t>(index), 0);
    }
}

void SdlSoundKit::service_tick() {
    // Runs from the timer, which holds the interrupt line. Empty blocks have nothing for the
    // device to play; they are over when the driver next looks, one per sample and tick.
    bool reported = false;
    // Each sample is looked at once a tick, so a second empty block behind the first waits for the
    // next tick.
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        Voice& voice = voices_[index];
        if (voice.in_use && voice.has_block && voice.block.length == 0) {
            finish_block(index);
            reported = true;
        }
    }
    update_service_demand();
    if (reported) {
        pacer_.wake();
    }
}

void SdlSoundKit::update_service_demand() {
    const bool empty_waiting = std::any_of(voices_.begin(), voices_.end(), [](const Voice& voice) {
        return voice.in_use && voice.has_block && voice.block.length == 0;
    });
    // The service is held while no empty block waits, and let go as soon as one does.
    timer_.hold(&service_, !empty_waiting);
}

}  // namespace qivo
