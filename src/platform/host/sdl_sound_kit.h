// The sound driver kit on SDL audio: 22050 samples a second, unsigned 8-bit, mono.
//
// Detection opens the audio device (kept open, paused, for the driver) and fails with 8,
// "Detection System Failed To Find Hardware", when none can be opened, saying why on standard
// error. The driver mixes the playing samples in SDL's audio callback, which is the host's
// interrupt time: it holds the machine's interrupt line while it runs.
//
// Samples. A sample plays the blocks handed to it, one after another, reading each block's bytes
// from the caller's memory as it plays them (nothing is copied): that memory must stay valid and
// unchanged until the block is reported, the sample is stopped or the driver is unloaded. When a
// block's last byte has gone to the device the block's completion routine is called, from the
// audio callback, with (sample handle, 0); a block continued from there, or continued before the
// one before it ended, follows without a gap. A sample whose blocks have all played stays
// allocated until it is stopped, and a block continued on it then starts at once. An empty block
// is reported by the driver's service routine, at its next tick; the service is held, and its
// timer sleeps, while no sample has an empty block waiting.
//
// The device buffer lasts at most 25 ms at any rate (device_samples: 512 samples at 22050 a
// second), so that the sound's latency, a buffer playing and one waiting, stays within 50 ms
// while the audio thread wakes as seldom as that allows. A block is reported when its last
// sample is mixed, up to one buffer before it is heard; the foreground is woken for it when it is
// heard, reckoned from the time the buffer was asked for, so the pictures follow the sound
// evenly. Blocks shorter than the buffer (movies above 43 frames a second at 22050) can end two
// to a buffer, and the second picture then comes with the first.
//
// Volume 0..0x7FFF scales each sample's distance from the midpoint 128; samples of several
// playing handles are added, scaled by the host's own OutputGain when one is given, and clipped.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/kit_timer.h"
#include "platform/sound_kit.h"

namespace qivo {

class SdlSession;
class HostInterrupts;
class IdlePacer;
class OutputGain;

class SdlSoundKit : public SoundKit {
public:
    static constexpr uint32_t DETECT_ID = 0xE000;  // what the detection is asked to find
    static constexpr uint32_t DRIVER_ID = 0xE0A0;  // the digital driver it finds
    static constexpr uint32_t DRIVER_HANDLE = 1;
    static constexpr int SAMPLE_COUNT = 32;
    static constexpr uint32_t DEFAULT_RATE = 22050;
    static constexpr uint32_t VOLUME_MAX = 0x7FFF;
    static constexpr size_t QUEUE_LENGTH = 4;  // blocks continued ahead of the playing one

    // The device's buffer at `rate` samples a second: the largest power of two that lasts at
    // most 25 ms.
    static uint16_t device_samples(uint32_t rate);

    SdlSoundKit(SdlSession& sdl, HostInterrupts& interrupts, IdlePacer& pacer,
                const OutputGain* gain = nullptr);
    ~SdlSoundKit() override;
    SdlSoundKit(const SdlSoundKit&) = delete;
    SdlSoundKit& operator=(const SdlSoundKit&) = delete;

    KitError kit_detect_init() override;
    KitError kit_detect_uninit() override;
    KitError kit_detect_find(uint32_t driver_id, KitCaps& caps) override;
    KitError kit_detect_settings(HardwareSettings& settings) override;
    KitError kit_digi_init() override;
    KitError kit_digi_uninit() override;
    KitError kit_timer_init(uint32_t rate, uint32_t flags) override;
    KitError kit_timer_uninit() override;
    KitError kit_driver_init(uint32_t driver_id, const HardwareSettings& settings,
                             DriverRecord& record, uint32_t& driver_handle) override;
    KitError kit_driver_uninit(uint32_t driver_handle, uint32_t free_buffer,
                               uint32_t unload) override;
    KitError kit_timer_add_event(uint32_t rate_hz, FarPointer routine, uint32_t& event) override;
    KitError kit_timer_remove_event(uint32_t event) override;
    int32_t kit_start_sample(uint32_t driver_handle, const SampleRecord& record) override;
    KitError kit_continue_sample(uint32_t driver_handle, int32_t sample,
                                 const SampleRecord& record) override;
    KitError kit_stop_sample(uint32_t driver_handle, int32_t sample) override;
    KitError kit_set_sample_volume(uint32_t driver_handle, int32_t sample,
                                   uint32_t volume) override;

    // One sample at a volume, as the driver plays it.
    static uint8_t apply_volume(uint8_t sample, uint32_t volume);

    SDL_AudioDeviceID device() const { return device_; }
    uint64_t completions() const;  // blocks reported so far
    bool driver_loaded() const;

private:
    struct Block {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        uint32_t volume = VOLUME_MAX;
        KitRoutine* completion = nullptr;
    };
    struct Voice {
        bool in_use = false;
        bool has_block = false;
        Block block;
        uint32_t position = 0;  // samples of the block played
        std::array<Block, QUEUE_LENGTH> queue{};
        size_t queued = 0;
    };
    class DriverService : public KitRoutine {
    public:
        explicit DriverService(SdlSoundKit& kit) : kit_(kit) {}
        void run(uint32_t, uint32_t) override { kit_.service_tick(); }

    private:
        SdlSoundKit& kit_;
    };

    static void SDLCALL audio_callback(void* kit, Uint8* stream, int length);
    void mix(uint8_t* stream, size_t length);
    static void apply_output_gain(uint8_t* stream, size_t length, int level);
    // Mixes `length` samples of a voice into `sum`, whose first sample is heard at `start`.
    // Returns when the first block that ended in them is heard, or 0.
    HostNanos mix_voice(int index, int16_t* sum, size_t length, HostNanos start);
    void finish_block(int index);
    void service_tick();
    // Holds the service while no sample has an empty block to report.
    void update_service_demand();
    bool open_device(uint32_t rate);
    void close_device();
    Voice* voice_for(uint32_t driver_handle, int32_t sample);
    static bool make_block(const SampleRecord& record, Block& block);

    SdlSession& sdl_;
    HostInterrupts& interrupts_;
    IdlePacer& pacer_;
    const OutputGain* gain_;
    KitTimer timer_;
    DriverService service_{*this};

    bool detecting_ = false;
    bool found_ = false;
    bool digi_ = false;
    SDL_AudioDeviceID device_ = 0;
    uint32_t device_rate_ = 0;
    uint16_t device_buffer_ = 0;

    // Under the interrupt line from here on: the audio callback and the service use them.
    uint8_t* output_ = nullptr;  // where the driver mixes: its own buffer or the caller's
    uint32_t output_bytes_ = 0;
    std::unique_ptr<uint8_t[]> own_output_;
    std::array<Voice, SAMPLE_COUNT> voices_{};
    bool driver_loaded_ = false;
    uint64_t completions_ = 0;
};

}  // namespace qivo
