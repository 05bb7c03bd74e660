/*
 * Tests the simulated sound kit in virtual time. Samples started through a SoundDevice play at
 * 22,050 per second as the clock advances, and each finished block is reported to its completion
 * routine at the next service tick, 120 of which make a second. Chain is that routine: it records
 * each report and, at interrupt time, continues the sample with its next queued block, as the
 * audio stream does. KitTest sets up the device, clears the kit's logs and expects no misuse at
 * teardown. The last test makes one misuse per case on a fresh machine and expects each to be
 * recorded.
 */
#include "platform/sim/sim_sound_kit.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "sound/sound_device.h"

namespace qivo {
namespace {

using Samples = std::vector<uint8_t>;

// One service tick, 1e9/120 = 8,333,333 ns after integer division. Reports arrive only on these
// ticks.
constexpr Nanos TICK = NANOS_PER_SECOND / 120;

// Time for a number of samples at 22,050 per second. For example, 2205 samples give exactly 100
// ms.
Nanos samples_time(uint64_t samples) {
    return samples * NANOS_PER_SECOND / 22050;
}

// Bytes that count up from `from` and wrap past 255, so the order in which they are heard can be
// checked.
Samples ramp(size_t length, uint8_t from) {
    Samples s(length);
    for (size_t i = 0; i < length; ++i) {
        s[i] = static_cast<uint8_t>(from + i);
    }
    return s;
}

// A completion routine that notes each report and, while it has blocks left, continues the
// sample with the next one from interrupt time, as the audio stream does.
class Chain : public KitRoutine {
public:
    Chain(SimMachine& sim, const SoundDevice& device) : sim_(sim), device_(device) {}

    // The record points at the caller's samples, so they must outlive playback, and its completion
    // points back at this chain. A format of zero counts as misuse, as the last test shows.
    SampleRecord record_for(const Samples& samples, uint32_t volume = 0x7FFF) {
        SampleRecord r{};
        r.data.set(samples.data());
        r.length = static_cast<uint32_t>(samples.size());
        r.word_16 = 2;
        r.volume = volume;
        r.word_24 = 0xFFFF;
        r.completion.set(static_cast<KitRoutine*>(this));
        r.format = 0x100;
        return r;
    }
    void queue(const Samples& samples) { pending_.push_back(record_for(samples)); }

    // The first check requires interrupts to be off, or the call to come at interrupt time.
    // current_ holds the next record after this call returns.
    void run(uint32_t sample, uint32_t event_code) override {
        EXPECT_FALSE(sim_.clock.interrupts_enabled() && !sim_.clock.in_interrupt());
        reports.push_back({sample, event_code, sim_.clock.now()});
        if (!pending_.empty()) {
            current_ = pending_.front();
            pending_.pop_front();
            // The reported sample number is passed back as the handle, so the block continues the
            // same sample.
            sim_.kit.kit_continue_sample(device_.driver_handle(), static_cast<int32_t>(sample),
                                         current_);
        }
    }

    struct Report {
        uint32_t sample;
        uint32_t event_code;
        Nanos when;
    };
    std::vector<Report> reports;

private:
    SimMachine& sim_;
    const SoundDevice& device_;
    std::deque<SampleRecord> pending_;
    SampleRecord current_{};
};

class KitTest : public ::testing::Test {
protected:
    KitTest() {
        EXPECT_TRUE(device.setup_sound());
        sim.kit.clear_logs();
    }
    // Every test on this fixture must end without any call that the kit logs as misuse.
    ~KitTest() override { EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front(); }

    SimMachine sim;
    SoundDevice device{sim.kit, sim.console};
    Chain chain{sim, device};
};

TEST_F(KitTest, ABlockPlaysInVirtualTimeAndIsReportedAtTheNextServiceTick) {
    const Samples block = ramp(2205, 0);  // a tenth of a second
    const Nanos start = sim.clock.now();
    const int32_t handle =
        sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(block));
    // The first sample started on a fresh kit takes handle 0.
    EXPECT_EQ(handle, 0);

    // One tick before the block's end, no report has come and fewer than 2205 samples have been
    // heard.
    sim.clock.advance(samples_time(2205) - TICK);
    EXPECT_TRUE(chain.reports.empty());
    EXPECT_LT(sim.kit.heard().size(), 2205u);

    sim.clock.advance(2 * TICK);
    ASSERT_EQ(chain.reports.size(), 1u);
    EXPECT_EQ(chain.reports[0].sample, 0u);
    EXPECT_EQ(chain.reports[0].event_code, 0u);
    EXPECT_GE(chain.reports[0].when, start + samples_time(2205));
    // The report lands after the block ends and at most one tick later, with two hundredths of a
    // tick to spare.
    EXPECT_LE(chain.reports[0].when, start + samples_time(2205) + TICK + 2 * TICK / 100);
    EXPECT_EQ(sim.kit.heard(), block);
    // The sample stays in use, waiting to be continued.
    EXPECT_EQ(sim.kit.samples_in_use(), 1);
}

TEST_F(KitTest, CompletionsWaitWhileInterruptsAreHeldOff) {
    const Samples block = ramp(441, 0);
    sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(block));
    // With interrupts disabled the 20 ms block ends, but its report is held. Enabling delivers it
    // at that same instant.
    sim.clock.disable();
    sim.clock.advance(NANOS_PER_SECOND / 5);
    EXPECT_TRUE(chain.reports.empty());
    const Nanos released = sim.clock.now();
    sim.clock.enable();
    ASSERT_EQ(chain.reports.size(), 1u);
    EXPECT_EQ(chain.reports[0].when, released);
}

TEST_F(KitTest, BlocksContinuedFromTheCompletionFollowWithoutAGap) {
    // c is empty. It must still be reported, and it must not leave a gap before d.
    const Samples a = ramp(1470, 0), b = ramp(300, 50), c = ramp(0, 0), d = ramp(4000, 9);
    chain.queue(b);
    chain.queue(c);
    chain.queue(d);
    sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(a));
    sim.clock.advance(NANOS_PER_SECOND / 2);

    // One report for each of a, b, c and d.
    ASSERT_EQ(chain.reports.size(), 4u);
    Samples expected = a;
    for (const Samples* s : {&b, &c, &d}) {
        expected.insert(expected.end(), s->begin(), s->end());
    }
    EXPECT_EQ(sim.kit.heard(), expected);
    EXPECT_TRUE(sim.kit.underruns().empty());
    // The empty block is reported one tick after the block before it.
    EXPECT_EQ(chain.reports[2].when - chain.reports[1].when, TICK);
}

TEST_F(KitTest, ABlockContinuedWhileTheLastStillPlaysFollowsIt) {
    const Samples a = ramp(2000, 0), b = ramp(1000, 7);
    const int32_t handle = sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(a));
    // a has played 500 of its 2000 samples when b is handed over directly, outside any completion.
    sim.clock.advance(samples_time(500));
    const SampleRecord next = chain.record_for(b);
    sim.kit.kit_continue_sample(device.driver_handle(), handle, next);
    sim.clock.advance(NANOS_PER_SECOND / 5);

    Samples expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(sim.kit.heard(), expected);
    // One report each for a and b, with b heard right after a.
    EXPECT_EQ(chain.reports.size(), 2u);
    EXPECT_TRUE(sim.kit.underruns().empty());
}

TEST_F(KitTest, ABlockContinuedAfterTheSampleRanDryStartsWhenHandedOver) {
    const Samples a = ramp(441, 0), b = ramp(441, 100);
    const int32_t handle = sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(a));
    // Runs 100 ms past a's end, so the sample sits silent before b is handed over.
    sim.clock.advance(samples_time(441) + NANOS_PER_SECOND / 10);
    ASSERT_EQ(chain.reports.size(), 1u);

    const Nanos ran_dry_for = sim.clock.now() - chain.reports[0].when;
    const SampleRecord next = chain.record_for(b);
    sim.kit.kit_continue_sample(device.driver_handle(), handle, next);
    sim.clock.advance(NANOS_PER_SECOND / 10);

    Samples expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(sim.kit.heard(), expected);
    ASSERT_EQ(sim.kit.underruns().size(), 1u);
    // The silence begins right after a's 441 samples.
    EXPECT_EQ(sim.kit.underruns()[0].at_sample, 441u);
    // At least the time from the report to the hand-over, at most one tick more.
    EXPECT_GE(samples_time(sim.kit.underruns()[0].silent_samples + 1), ran_dry_for);
    EXPECT_LE(samples_time(sim.kit.underruns()[0].silent_samples), ran_dry_for + TICK);
}

TEST_F(KitTest, HeardSamplesCarryTheVolumeInForce) {
    const Samples a = ramp(2205, 0);
    const int32_t handle =
        sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(a, 0x2000));
    sim.clock.advance(samples_time(1000));
    // The volume changes after about 1000 samples.
    sim.kit.kit_set_sample_volume(device.driver_handle(), handle, 0x0100);
    sim.clock.advance(NANOS_PER_SECOND);

    ASSERT_EQ(sim.kit.heard().size(), 2205u);
    EXPECT_EQ(sim.kit.heard_volume(0), 0x2000u);
    // Samples 990 and 1010 lie ten samples on either side of the change, which keeps these checks
    // clear of its exact point.
    EXPECT_EQ(sim.kit.heard_volume(990), 0x2000u);
    EXPECT_EQ(sim.kit.heard_volume(1010), 0x0100u);
    EXPECT_EQ(sim.kit.heard_volume(2204), 0x0100u);
    ASSERT_EQ(sim.kit.volume_changes().size(), 2u);
}

TEST_F(KitTest, StartGivesMinusOneWhenAllSamplesAreBusy) {
    const Samples a = ramp(100, 0);
    const SampleRecord record = chain.record_for(a);
    // With the samples_busy fault set, a start fails with -1 even though nothing is playing.
    sim.kit.faults().samples_busy = true;
    EXPECT_EQ(sim.kit.kit_start_sample(device.driver_handle(), record), -1);
    sim.kit.faults().samples_busy = false;

    // Thirty-two starts take handles 0 to 31 in order, and the 33rd gets -1. Stopping 17 frees
    // that handle for the next start.
    for (int32_t h = 0; h < 32; ++h) {
        EXPECT_EQ(sim.kit.kit_start_sample(device.driver_handle(), record), h);
    }
    EXPECT_EQ(sim.kit.kit_start_sample(device.driver_handle(), record), -1);
    sim.kit.kit_stop_sample(device.driver_handle(), 17);
    EXPECT_EQ(sim.kit.kit_start_sample(device.driver_handle(), record), 17);

    // Unloading the driver stops every sample.
    device.shutdown_sound();
    EXPECT_TRUE(sim.kit.nothing_running());
}

TEST_F(KitTest, AStoppedSampleFallsSilentAndIsNeverReported) {
    const Samples a = ramp(2205, 0);
    const int32_t handle = sim.kit.kit_start_sample(device.driver_handle(), chain.record_for(a));
    sim.clock.advance(samples_time(1000));
    // Stopped partway, so between 1000 and 1100 samples are heard and no report follows.
    sim.kit.kit_stop_sample(device.driver_handle(), handle);
    sim.clock.advance(NANOS_PER_SECOND);
    EXPECT_TRUE(chain.reports.empty());
    EXPECT_GE(sim.kit.heard().size(), 1000u);
    EXPECT_LT(sim.kit.heard().size(), 1100u);
    EXPECT_EQ(sim.kit.samples_in_use(), 0);
}

// Each case gets its own machine, device and chain, so one misuse cannot spill into the next. Each
// case must leave at least one entry in misuse().
TEST(SimSoundKit, CallsThatBreakTheKitsRulesAreKept) {
    struct Case {
        const char* what;
        void (*act)(SimMachine& sim, SoundDevice& device, SampleRecord& record);
    };
    const Case cases[] = {
        {"continue with a sample never started",
         [](SimMachine& sim, SoundDevice& device, SampleRecord& record) {
             EXPECT_EQ(sim.kit.kit_continue_sample(device.driver_handle(), 3, record), 10);
         }},
        {"stop with a wrong driver handle",
         [](SimMachine& sim, SoundDevice& device, SampleRecord& record) {
             const int32_t h = sim.kit.kit_start_sample(device.driver_handle(), record);
             // One more than the device's handle is a wrong driver handle.
             EXPECT_EQ(sim.kit.kit_stop_sample(device.driver_handle() + 1, h), 10);
         }},
        {"a record without its format word",
         [](SimMachine& sim, SoundDevice& device, SampleRecord& record) {
             record.format = 0;
             sim.kit.kit_start_sample(device.driver_handle(), record);
         }},
        {"a record with a length but no data, which plays as nothing",
         [](SimMachine& sim, SoundDevice& device, SampleRecord& record) {
             // The length stays 10 with no data, so nothing may be heard.
             record.data.set(nullptr);
             sim.kit.kit_start_sample(device.driver_handle(), record);
             sim.clock.advance(NANOS_PER_SECOND / 10);
             EXPECT_TRUE(sim.kit.heard().empty());
         }},
        {"the driver unloaded while its service is a timer event",
         [](SimMachine& sim, SoundDevice& device, SampleRecord&) {
             sim.kit.kit_driver_uninit(device.driver_handle(), 1, 1);
         }},
        {"the timer given back with an event still added",
         [](SimMachine& sim, SoundDevice&, SampleRecord&) { sim.kit.kit_timer_uninit(); }},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        SoundDevice device(sim.kit, sim.console);
        ASSERT_TRUE(device.setup_sound());
        const Samples data(10, 0x80);
        Chain chain(sim, device);
        SampleRecord record = chain.record_for(data);
        c.act(sim, device, record);
        EXPECT_FALSE(sim.kit.misuse().empty()) << c.what;
    }
}

}  // namespace
}  // namespace qivo
