// The simulated sound driver kit. Detection finds one card; the driver plays sample blocks in
// virtual time at 22050 samples a second and keeps every sample that reaches the speaker, with
// the volume in force, so that a test can compare what was heard with what the movie holds.
//
// Timing. The timer system runs each added event at its rate from the virtual clock's
// interrupts (so only while interrupts are enabled). The driver's service routine, which the
// player adds at 120 Hz, mixes the playing blocks up to the present and reports each block that
// has played out by calling its record's completion routine with event code 0: a block is
// reported at the first service tick at or after its end, and an empty block at the next tick.
// A block continued before its predecessor was reported follows it without a gap, and so does
// one handed over from the completion routine, or late by less than the driver's output buffer
// (the DMA bytes of the driver record), which hides that much delay. A block continued after the
// completion found nothing to follow starts when it is handed over; the silence between is kept
// as an underrun.
//
// The driver reads a block's samples from the caller's memory as it plays them, as a DMA
// transfer would: the memory must stay valid and unchanged until the block is reported, the
// sample is stopped or the driver is unloaded.
//
// Every call is logged by name, sample calls also with their arguments, and calls that break
// the kit's rules (a wrong handle, a record not as the player documents it, a release in the
// wrong order) are kept in misuse(), so that tests can demand an empty list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sim/sim_costs.h"
#include "platform/sound_kit.h"

namespace qivo {

// A code for a step to fail with; KIT_OK lets the step succeed.
struct SimKitFaults {
    KitError detect_init = KIT_OK;
    KitError detect_find = KIT_OK;
    KitError detect_settings = KIT_OK;
    KitError digi_init = KIT_OK;
    KitError timer_init = KIT_OK;
    KitError driver_init = KIT_OK;
    KitError timer_add_event = KIT_OK;
    bool samples_busy = false;  // kit_start_sample finds all 32 samples in use
};

struct SimSampleCall {
    enum Kind { START, CONTINUE, STOP, VOLUME };
    Kind kind;
    int32_t sample;  // the handle passed, or for START the handle given (-1: none free)
    uint32_t driver_handle;
    const uint8_t* data = nullptr;  // START and CONTINUE: the record's fields
    uint32_t length = 0;
    uint32_t volume = 0;  // VOLUME: the volume passed
    uint32_t format = 0;
    Nanos when = 0;
};

// From heard()[from_sample] on, samples are heard at this volume.
struct SimVolumeChange {
    size_t from_sample;
    uint32_t volume;
};

// Silence on the speaker in the middle of a chain of blocks: the block continued at
// heard()[at_sample] came `silent_samples` samples after the end of the one before.
struct SimUnderrun {
    size_t at_sample;
    uint64_t silent_samples;
    int32_t sample;
};

class SimSoundKit : public SoundKit, private SimClock::Source {
public:
    static constexpr uint32_t DRIVER_ID = 0xE016;
    static constexpr uint32_t DETECT_ID = 0xE000;  // what the detection is asked to find
    static constexpr uint32_t DRIVER_HANDLE = 0x3C1;
    static constexpr int SAMPLE_COUNT = 32;
    static constexpr HardwareSettings SETTINGS = {0x220, 7, 1, 0x0B};

    SimSoundKit(SimClock& clock, const SimCosts& costs);
    SimSoundKit(const SimSoundKit&) = delete;
    SimSoundKit& operator=(const SimSoundKit&) = delete;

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

    SimKitFaults& faults() { return faults_; }

    // Keeps the logs below and every sample heard (the default). A tool that plays long movies
    // turns it off, so that its memory stays the same however long the movie runs.
    void set_recording(bool on) { recording_ = on; }

    // Every kit call by name ("kit_detect_init", ...), in the order made.
    const std::vector<std::string>& calls() const { return calls_; }
    const std::vector<SimSampleCall>& sample_calls() const { return sample_calls_; }
    const std::vector<std::string>& misuse() const { return misuse_; }
    void clear_logs();

    // What is running now.
    bool detection_open() const { return detection_open_; }
    bool digi_running() const { return digi_running_; }
    bool timer_running() const { return timer_running_; }
    bool driver_loaded() const { return driver_loaded_; }
    bool output_buffer_allocated() const { return !output_buffer_.empty(); }
    size_t timer_events() const;
    int samples_in_use() const;
    bool nothing_running() const;

    // The speaker. play_to_now() mixes up to the present without reporting anything, for a
    // test that reads the record between service ticks.
    void play_to_now();
    const std::vector<uint8_t>& heard() const { return heard_; }
    const std::vector<SimVolumeChange>& volume_changes() const { return volume_changes_; }
    uint32_t heard_volume(size_t index) const;  // the volume heard()[index] was played at
    const std::vector<SimUnderrun>& underruns() const { return underruns_; }
    uint64_t service_ticks() const { return service_ticks_; }
    uint64_t completions_reported() const { return completions_; }

private:
    struct Block {
        const uint8_t* data;
        uint32_t length;
        uint64_t start;  // position on the sample clock
        uint32_t volume;
        KitRoutine* completion;
    };
    struct Voice {
        bool in_use = false;
        uint32_t generation = 0;
        std::deque<Block> blocks;  // handed over, not yet played out; the front may have begun
        uint64_t played = 0;       // samples of the front block mixed so far
        std::vector<Block> ended;  // played out, not yet reported
        uint64_t tail = 0;         // where the last block handed over ends
        bool idle = false;         // its last block was reported with nothing to follow
    };
    struct TimerEvent {
        uint32_t id;
        uint32_t rate;
        KitRoutine* routine;
        Nanos origin;
        uint64_t ticks;
        Nanos next;
    };
    class DriverService : public KitRoutine {
    public:
        explicit DriverService(SimSoundKit& kit) : kit_(kit) {}
        void run(uint32_t, uint32_t) override { kit_.service_tick(); }

    private:
        SimSoundKit& kit_;
    };

    Nanos next_due() const override;
    void fire(Nanos now) override;

    void enter(const char* name);
    void log_sample_call(const SimSampleCall& call);
    void misuse(std::string what);
    uint64_t sample_position() const;
    void mix_voice(Voice& voice, uint64_t position);
    void service_tick();
    bool valid_sample(uint32_t driver_handle, int32_t sample, const char* call);
    void check_record(const SampleRecord& record, const char* call);
    Block make_block(const SampleRecord& record, uint64_t start) const;
    void stop_voice(Voice& voice);

    SimClock& clock_;
    const SimCosts& costs_;
    SimKitFaults faults_;
    DriverService service_{*this};

    bool detection_open_ = false;
    bool hardware_found_ = false;
    bool digi_running_ = false;
    bool timer_running_ = false;
    bool driver_loaded_ = false;
    std::vector<uint8_t> output_buffer_;
    std::array<uint8_t, 4> entry_code_{};  // where the driver's entry points lead
    std::vector<TimerEvent> events_;
    uint32_t next_event_id_ = 1;
    std::array<Voice, SAMPLE_COUNT> voices_;

    std::vector<std::string> calls_;
    std::vector<SimSampleCall> sample_calls_;
    std::vector<std::string> misuse_;
    std::vector<uint8_t> heard_;
    std::vector<SimVolumeChange> volume_changes_;
    std::vector<SimUnderrun> underruns_;
    uint64_t service_ticks_ = 0;
    uint64_t completions_ = 0;
    bool recording_ = true;
};

}  // namespace qivo
