// The sound driver kit on Web Audio: 22050 samples a second, unsigned 8-bit, mono.
//
// Detection finds a driver wherever the browser has Web Audio. The audio output (an
// AudioContext at the driver's rate) opens when the first sample starts; a page that has not
// been touched yet gets it suspended, and the page asks the person for a click to start it.
//
// The audio clock drives everything. The driver's work is done at interrupt time, from the
// foreground's polling calls while interrupts are enabled (WebInterrupts): each playing sample's
// blocks are handed to Web Audio, at exact places on the audio clock, up to a lead ahead of it
// (LEAD_MIN, 46 ms, at first; more on a page whose audio clock turns out to jump further), in
// handovers of at least MIN_HANDOVER samples. When a block's last byte has been handed over its
// completion routine is called with (sample handle, 0); a block continued from there, or before,
// follows without a gap, and so does one continued later while the handed-over sound has not yet
// run out. A sample continued after its sound ran out starts again a moment ahead of the clock;
// the silence between is an underrun. An empty block is reported by the driver's service routine
// at its next tick. While the audio clock stands (output not open, suspended, or held back)
// nothing is reported, so a movie waits on its first frame. Stopping a sample silences what was
// handed over beyond its last reported block; a sample started next follows that.
//
// Volume 0..0x7FFF scales each sample's distance from the midpoint 128, as the desktop's driver
// does; Web Audio adds the samples of several playing handles.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/sound_kit.h"
#include "platform/web/web_interrupts.h"
#include "platform/web/web_pacer.h"

namespace qivo {

class WebSoundKit : public SoundKit, public WebServiced {
public:
    static constexpr uint32_t DETECT_ID = 0xE000;  // what the detection is asked to find
    static constexpr uint32_t DRIVER_ID = 0xE0A0;  // the digital driver it finds
    static constexpr uint32_t DRIVER_HANDLE = 1;
    static constexpr int SAMPLE_COUNT = 32;
    static constexpr uint32_t DEFAULT_RATE = 22050;
    static constexpr uint32_t VOLUME_MAX = 0x7FFF;
    // How far ahead of the audio clock sound is handed over: LEAD_MIN samples at first, a step
    // more after each underrun (an audio clock that jumps, a page kept busy), up to LEAD_MAX.
    static constexpr uint32_t LEAD_MIN = 1024;
    static constexpr uint32_t LEAD_STEP = 512;
    static constexpr uint32_t LEAD_MAX = 4096;
    static constexpr uint32_t MIN_HANDOVER = 256;  // fewest samples worth a handover
    static constexpr uint32_t START_AHEAD = 256;   // where a sample starts, ahead of the clock
    static constexpr size_t QUEUE_LENGTH = 4;      // blocks continued ahead of the playing one
    static constexpr size_t TIMER_EVENTS = 16;
    static constexpr uint32_t TIMER_MAX_RATE_HZ = 1000;
    static constexpr uint64_t TIMER_MAX_LATE_TICKS = 4;

    WebSoundKit(WebInterrupts& interrupts, WebPacer& pacer);
    ~WebSoundKit() override;
    WebSoundKit(const WebSoundKit&) = delete;
    WebSoundKit& operator=(const WebSoundKit&) = delete;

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

    // Interrupt time: the timer's events and the hand-over of sound to the audio clock.
    void service(WebMillis now) override;
    WebMillis next_due(WebMillis now) const override;

    // While held, no audio output is opened and nothing of the kit runs: the audio clock
    // stands still, for pictures shown without sound.
    void hold(bool held) { held_ = held; }

private:
    struct Block {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        uint32_t volume = VOLUME_MAX;
        KitRoutine* completion = nullptr;
    };
    struct Voice {
        bool in_use = false;
        uint32_t generation = 0;   // changes when the sample stops
        std::deque<Block> blocks;  // handed to the kit, not yet reported; the front may have begun
        uint32_t position = 0;     // samples of the front block handed over
        // On the audio clock, in samples: where its sound runs out, and where the last block
        // reported ends. Stopping keeps what was reported, as a device plays out its buffer.
        double handed_until = 0;
        double reported_until = 0;
        bool ran_dry = false;  // the last handover took its last block: the player was late
    };
    struct TimerEvent {
        bool active = false;
        uint32_t id = 0;
        uint32_t rate = 0;
        KitRoutine* routine = nullptr;
        WebMillis origin = 0;
        uint64_t ticks = 0;  // run so far
    };
    class DriverService : public KitRoutine {
    public:
        explicit DriverService(WebSoundKit& kit) : kit_(kit) {}
        void run(uint32_t, uint32_t) override { kit_.service_tick(); }

    private:
        WebSoundKit& kit_;
    };

    static bool make_block(const SampleRecord& record, Block& block);
    Voice* voice_for(uint32_t driver_handle, int32_t sample);
    double audio_clock() const;  // in samples; negative while it stands still
    void run_timer(WebMillis now);
    void hand_over(int index, double clock);
    void finish_block(int index, double ends_at);
    void service_tick();
    void stop_voice(int index);
    void lengthen_lead();

    WebInterrupts& interrupts_;
    WebPacer& pacer_;
    DriverService service_{*this};
    bool held_ = false;

    bool detecting_ = false;
    bool found_ = false;
    bool timer_running_ = false;
    bool driver_loaded_ = false;
    uint32_t rate_ = DEFAULT_RATE;
    uint32_t lead_ = LEAD_MIN;
    // Where the sound of the samples stopped last runs out: a sample that starts follows it, as
    // a device plays out its buffer before anything new.
    double stopped_tail_ = 0;
    std::unique_ptr<uint8_t[]> own_output_;
    std::array<Voice, SAMPLE_COUNT> voices_{};
    std::array<TimerEvent, TIMER_EVENTS> events_{};
    uint32_t next_event_id_ = 1;
    std::vector<uint8_t> handover_;
};

}  // namespace qivo
