// The sound kit on SDL audio, through SDL's disk driver: what the device was given lands in a
// file, so the test can compare it, sample by sample, with the blocks it handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_env.h"
#include "platform/host/host_machine.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;

// Bound on every wait below. wait_for_reports and the polling loops give up after it, so a kit
// that never reports fails its test instead of hanging the run.
constexpr auto PATIENCE = 20s;  // only a broken kit takes this long

// Builds a one-shot record over the bytes of `samples`, one byte per sample, so `length` is the
// vector's size. The callers keep the vector alive until its block has been reported. A volume of
// 0x7FFF leaves a sample unchanged, as the first apply_volume cases show.
SampleRecord make_record(const std::vector<uint8_t>& samples, KitRoutine* completion,
                         uint32_t volume = 0x7FFF) {
    SampleRecord record{};
    record.data.set(samples.data());
    record.length = static_cast<uint32_t>(samples.size());
    record.word_16 = 2;
    record.volume = volume;
    record.word_24 = 0xFFFF;
    record.completion.set(static_cast<KitRoutine*>(completion));
    record.format = 0x100;
    return record;
}

// The player's way with completions: each one hands over the next block, from the audio thread.
// Also checks that it never runs while the foreground holds interrupts off.
class Chain : public KitRoutine {
public:
    // Keeps the kit and the driver handle, so each completion can continue on the same driver that
    // reported it.
    Chain(SoundKit& kit, uint32_t driver) : kit_(kit), driver_(driver) {}

    // Replaces whatever was still pending. It must be called before the first block starts, so the
    // first completion already finds the next record at the front.
    void give(std::vector<SampleRecord> records) {
        pending_.assign(records.begin(), records.end());
    }

    // Runs once per finished block, with the handle the block was started under and an event code.
    // It records the report and its time, then hands the kit the front pending record on that same
    // handle. With five blocks the first is started directly and four are continued from here,
    // giving five runs; the last run finds the queue empty and only reports.
    void run(uint32_t sample, uint32_t event_code) override {
        // Read before taking the lock. The foreground sets the flag only while it holds an
        // InterruptGuard, so any run counted here overlapped that guard.
        if (guard_held.load()) {
            ++runs_under_guard;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({sample, event_code});
        times_.push_back(monotonic_nanos());
        if (!pending_.empty()) {
            // The next block is given from inside the completion, before the device needs it. That
            // is what lets the blocks play back to back with no silence between them.
            kit_.kit_continue_sample(driver_, static_cast<int32_t>(sample), pending_.front());
            pending_.pop_front();
        }
        // Wakes wait_for_reports. The predicate there is rechecked, so an early or spurious wake
        // does no harm.
        done_.notify_all();
    }

    // Returns false if `count` reports have not arrived within PATIENCE; the callers assert on
    // that.
    bool wait_for_reports(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, PATIENCE, [&] { return reports_.size() >= count; });
    }
    // Returns a copy taken under the lock, because the audio thread may still be appending.
    std::vector<std::pair<uint32_t, uint32_t>> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    std::vector<HostNanos> times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

    // Public and atomic because the foreground thread writes guard_held while the audio thread
    // reads it, and runs_under_guard is read after the run.
    std::atomic<bool> guard_held{false};
    std::atomic<int> runs_under_guard{0};

private:
    SoundKit& kit_;
    uint32_t driver_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<SampleRecord> pending_;
    std::vector<std::pair<uint32_t, uint32_t>> reports_;
    std::vector<HostNanos> times_;  // when each report was made
};

// Deterministic bytes from the seed. Values from 1 to 250 are computed, and every one at 128 or
// above is raised by one, so the bytes are 1..127 and 129..251. For seed 0, i = 19 gives 133 % 250
// + 1 = 134, stored as 135. The byte 0x80 can never appear, so between_silences cannot trim any of
// a block's own bytes.
std::vector<uint8_t> pattern(size_t length, int seed) {
    std::vector<uint8_t> samples(length);
    for (size_t i = 0; i < length; ++i) {
        int value = 1 + static_cast<int>((static_cast<size_t>(seed) * 31 + i * 7) % 250);
        samples[i] = static_cast<uint8_t>(value >= 128 ? value + 1 : value);  // never silence
    }
    return samples;
}

// Strips the 0x80 bytes written before the first block and after the last one. Silences inside the
// run are kept, so a gap between two blocks stays in the result and breaks the comparison.
std::vector<uint8_t> between_silences(std::vector<uint8_t> bytes) {
    const auto first =
        std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0x80; });
    const auto last =
        std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0x80; });
    // Needed because, when every byte is silence, `first` is end() and `last.base()` is begin().
    // Constructing the range from those two would be invalid.
    if (first == bytes.end()) {
        return {};
    }
    return std::vector<uint8_t>(first, last.base());
}

class SoundKitTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so env_ exists before host_ uses its directory. kit_
    // binds to a kit owned by host_, which must outlive it.
    SoundKitTest() : host_(std::make_unique<HostMachine>(env_.dir())), kit_(host_->kit()) {}

    // What the player's sound set-up does.
    void set_up_sound() {
        // Detection must be started before find, and find must succeed before settings.
        // RefusesWhatItCannotDo shows the errors returned when that order is broken.
        KitCaps caps{};
        HardwareSettings settings{};
        ASSERT_EQ(kit_.kit_detect_init(), KIT_OK);
        ASSERT_EQ(kit_.kit_detect_find(0xE000, caps), KIT_OK);
        ASSERT_EQ(kit_.kit_detect_settings(settings), KIT_OK);
        ASSERT_EQ(kit_.kit_detect_uninit(), KIT_OK);
        kit_.kit_digi_init();
        kit_.kit_timer_init(0xFF00, 0);
        record_.dma_buffer_bytes = 1764;
        record_.kit_allocates_buffer = 1;
        // 22050 is the rate that the timing and one-second figures in the tests below assume.
        record_.sample_rate = 22050;
        ASSERT_EQ(kit_.kit_driver_init(caps.driver_id, settings, record_, driver_), KIT_OK);
        // The driver must hand back a service routine and an output buffer. The service is then
        // put on the kit's timer, and the tests rely on it to produce sound and completions.
        ASSERT_FALSE(record_.service_routine.is_null());
        ASSERT_FALSE(record_.output_buffer.is_null());
        ASSERT_EQ(kit_.kit_timer_add_event(120, record_.service_routine, service_event_), KIT_OK);
    }
    // Undoes set_up_sound in reverse order. The tests call it before reading env_.sound_written().
    void shut_down_sound() {
        kit_.kit_timer_remove_event(service_event_);
        kit_.kit_timer_uninit();
        kit_.kit_driver_uninit(driver_, 1, 1);
        kit_.kit_digi_uninit();
    }

    test::HostEnvironment env_;
    std::unique_ptr<HostMachine> host_;
    SdlSoundKit& kit_;
    DriverRecord record_{};
    uint32_t driver_ = 0;
    uint32_t service_event_ = 0;
};

// Block sizes of 1000, 1, 2205, 37 and 3000 samples, 6243 in all. A one-sample block and lengths
// that are not multiples of the 512-sample device buffer cross its boundaries at many points.
TEST_F(SoundKitTest, PlaysAChainOfBlocksInOrderWithoutAGap) {
    set_up_sound();
    const std::vector<std::vector<uint8_t>> blocks = {
        pattern(1000, 0), pattern(1, 1), pattern(2205, 2), pattern(37, 3), pattern(3000, 4)};
    Chain chain(kit_, driver_);
    std::vector<SampleRecord> rest;
    for (size_t i = 1; i < blocks.size(); ++i) {
        rest.push_back(make_record(blocks[i], &chain));
    }
    chain.give(rest);
    const int32_t sample = kit_.kit_start_sample(driver_, make_record(blocks[0], &chain));
    ASSERT_GE(sample, 0);
    // Five reports are expected: one for the started block and one for each of the four continued
    // blocks.
    ASSERT_TRUE(chain.wait_for_reports(blocks.size()));
    shut_down_sound();

    const auto reports = chain.reports();
    ASSERT_EQ(reports.size(), blocks.size());
    for (const auto& [handle, event] : reports) {
        EXPECT_EQ(handle, static_cast<uint32_t>(sample));
        EXPECT_EQ(event, 0u);
    }
    std::vector<uint8_t> expected;
    for (const auto& block : blocks) {
        expected.insert(expected.end(), block.begin(), block.end());
    }
    // The concatenation of the blocks must come out exactly, because any silence inserted between
    // them would sit inside the trimmed output.
    EXPECT_EQ(between_silences(env_.sound_written()), expected);
}

TEST_F(SoundKitTest, TheForegroundIsWokenWhenABlockIsHeardNotWhenItIsMixed) {
    set_up_sound();
    // 1000 samples end 488 samples into the device's second buffer: reported when that buffer
    // is mixed, heard 22 ms later.
    const std::vector<uint8_t> block = pattern(1000, 5);
    Chain chain(kit_, driver_);
    ASSERT_GE(kit_.kit_start_sample(driver_, make_record(block, &chain)), 0);
    ASSERT_TRUE(chain.wait_for_reports(1));
    shut_down_sound();
    const HostNanos reported = chain.times().front();
    // One device buffer in nanoseconds: 512 * 1e9 / 22050 = 23,219,954 after integer division.
    const HostNanos buffer = HostNanos{SdlSoundKit::device_samples(22050)} * 1'000'000'000 / 22050;
    // The pacer's wake falls after the report but no more than one buffer later. So the foreground
    // is woken for when the sound is heard, not for when it was mixed.
    EXPECT_GT(host_->pacer().due(), reported);
    EXPECT_LE(host_->pacer().due(), reported + buffer);
}

// The sound's latency is two device buffers at most: within 50 ms at any rate a movie may carry.
TEST(SdlSoundKitBuffer, LastsHalfOf50MsAtMostAtEveryRate) {
    // Rates from 4000 to 48000 samples per second.
    for (const uint32_t rate : {4000u, 8000u, 11025u, 22050u, 44100u, 48000u}) {
        const uint32_t samples = SdlSoundKit::device_samples(rate);
        SCOPED_TRACE(rate);
        EXPECT_TRUE(std::has_single_bit(samples));
        // The buffer lasts no more than 25 ms. At 22050 Hz, 25 ms is 551.25 samples: 512 * 1000 =
        // 512,000 is at most 551,250, while 1024 samples would be too long.
        EXPECT_LE(samples * 1000ull, 25ull * rate);
        EXPECT_GT(samples * 2000ull, 25ull * rate);  // the next power of two would be too long
    }
    EXPECT_EQ(SdlSoundKit::device_samples(22050), 512);
}

TEST(KitTimer, AHeldRoutineIsNotRunUntilItIsReleased) {
    std::recursive_mutex line;
    KitTimer timer(line);
    timer.start();
    struct Counter : KitRoutine {
        void run(uint32_t, uint32_t) override { ++runs; }
        std::atomic<int> runs{0};
    } counter;
    // Runs `counter` as often as the timer allows.
    ASSERT_TRUE(timer.add(KitTimer::MAX_RATE_HZ, &counter));
    // Polls every millisecond until the counter reaches `at_least` or PATIENCE runs out.
    const auto runs_within = [&](int at_least) {
        const auto until = std::chrono::steady_clock::now() + PATIENCE;
        while (counter.runs < at_least && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        return counter.runs >= at_least;
    };
    ASSERT_TRUE(runs_within(3));
    {
        // hold is called under the shared line lock, the same lock the timer was given at
        // construction.
        std::lock_guard<std::recursive_mutex> held(line);
        timer.hold(&counter, true);
    }
    const int before = counter.runs;
    std::this_thread::sleep_for(50ms);  // fifty ticks' time
    // Exact equality: a held routine must not run even once.
    EXPECT_EQ(counter.runs, before);
    {
        std::lock_guard<std::recursive_mutex> held(line);
        timer.hold(&counter, false);
    }
    EXPECT_TRUE(runs_within(before + 3));
    timer.stop();
}

TEST_F(SoundKitTest, ScalesTheSamplesByTheVolume) {
    const struct {
        uint8_t sample;
        uint32_t volume;
        uint8_t heard;
    } cases[] = {{0, 0x7FFF, 0}, {255, 0x7FFF, 255}, {37, 0x7FFF, 37},   {0, 0, 128},
                 {255, 0, 128},  {0, 0x4000, 64},    {255, 0x4000, 191}, {100, 0x4000, 114},
                 {0, 0xFFFFF, 0}};  // above the top: the top
    for (const auto& c : cases) {
        EXPECT_EQ(SdlSoundKit::apply_volume(c.sample, c.volume), c.heard)
            << int{c.sample} << " at " << c.volume;
    }

    set_up_sound();
    std::vector<uint8_t> block;
    // 1400 bytes, including both extremes. The device output must match apply_volume byte for
    // byte.
    for (int i = 0; i < 200; ++i) {
        block.insert(block.end(), {0, 255, 20, 230, 60, 100, 180});
    }
    Chain chain(kit_, driver_);
    ASSERT_GE(kit_.kit_start_sample(driver_, make_record(block, &chain, 0x4000)), 0);
    ASSERT_TRUE(chain.wait_for_reports(1));
    shut_down_sound();
    std::vector<uint8_t> expected;
    for (uint8_t s : block) {
        expected.push_back(SdlSoundKit::apply_volume(s, 0x4000));
    }
    EXPECT_EQ(between_silences(env_.sound_written()), expected);
}

// The player's volume is applied first and the host's gain second.
TEST_F(SoundKitTest, TheHostsVolumeAndMuteComeAfterThePlayersVolume) {
    set_up_sound();
    std::vector<uint8_t> block;
    for (int i = 0; i < 200; ++i) {
        block.insert(block.end(), {0, 255, 20, 230, 60, 100, 180});
    }
    host_->gain().set_percent(50);
    Chain chain(kit_, driver_);
    ASSERT_GE(kit_.kit_start_sample(driver_, make_record(block, &chain, 0x4000)), 0);
    ASSERT_TRUE(chain.wait_for_reports(1));
    // Muted, a second block plays as silence.
    host_->gain().toggle_mute();
    // The muted block ends the output as trailing 0x80 bytes, which between_silences trims. Only
    // the first block is left to compare.
    ASSERT_GE(kit_.kit_start_sample(driver_, make_record(block, &chain)), 0);
    ASSERT_TRUE(chain.wait_for_reports(2));
    shut_down_sound();
    std::vector<uint8_t> expected;
    for (uint8_t s : block) {
        expected.push_back(
            static_cast<uint8_t>(128 + (SdlSoundKit::apply_volume(s, 0x4000) - 128) * 50 / 100));
    }
    EXPECT_EQ(between_silences(env_.sound_written()), expected);
}

TEST_F(SoundKitTest, AVolumeChangeAndAStopTakeEffectAtOnce) {
    set_up_sound();
    // One second of sound at 22050 Hz. At the default volume each byte must come out as 200.
    const std::vector<uint8_t> second_of_sound(22050, 200);
    Chain chain(kit_, driver_);
    const int32_t sample = kit_.kit_start_sample(driver_, make_record(second_of_sound, &chain));
    ASSERT_GE(sample, 0);
    std::this_thread::sleep_for(150ms);
    // Volume 0 turns the rest of the block into the 128 level, so the run of 200s ends here rather
    // than after a full second.
    EXPECT_EQ(kit_.kit_set_sample_volume(driver_, sample, 0), KIT_OK);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(kit_.kit_stop_sample(driver_, sample), KIT_OK);
    // Stopped: the block is never reported, and the handle is free again.
    EXPECT_EQ(kit_.kit_continue_sample(driver_, sample, make_record(second_of_sound, &chain)), 10);
    std::this_thread::sleep_for(50ms);
    shut_down_sound();

    // A stopped block never completes, so the chain hears nothing.
    EXPECT_TRUE(chain.reports().empty());
    const std::vector<uint8_t> heard = between_silences(env_.sound_written());
    ASSERT_FALSE(heard.empty());
    EXPECT_LT(heard.size(), second_of_sound.size());  // cut short by the volume
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](uint8_t b) { return b == 200; }));
}

TEST_F(SoundKitTest, HandsOutThirtyTwoSamplesThenNone) {
    set_up_sound();
    // Ten seconds of silence, so no block finishes while all the handles are taken.
    const std::vector<uint8_t> silence(220500, 0x80);
    const SampleRecord record = make_record(silence, nullptr);
    std::vector<int32_t> handles;
    for (int i = 0; i < SdlSoundKit::SAMPLE_COUNT; ++i) {
        handles.push_back(kit_.kit_start_sample(driver_, record));
    }
    std::vector<int32_t> expected(SdlSoundKit::SAMPLE_COUNT);
    for (int i = 0; i < SdlSoundKit::SAMPLE_COUNT; ++i) {
        expected[i] = i;
    }
    // Handles are given out as 0 to 31, in order.
    EXPECT_EQ(handles, expected);
    EXPECT_EQ(kit_.kit_start_sample(driver_, record), -1);
    EXPECT_EQ(kit_.kit_stop_sample(driver_, 5), KIT_OK);
    // Stopping handle 5 frees it, and it is the one the next start receives.
    EXPECT_EQ(kit_.kit_start_sample(driver_, record), 5);
    shut_down_sound();
}

TEST_F(SoundKitTest, TheServiceReportsEmptyBlocks) {
    set_up_sound();
    const std::vector<uint8_t> nothing;
    Chain chain(kit_, driver_);
    // Ten empty blocks in all. Each must still be reported, or the chain would stop and
    // wait_for_reports(10) would time out.
    chain.give(std::vector<SampleRecord>(9, make_record(nothing, &chain)));
    const int32_t sample = kit_.kit_start_sample(driver_, make_record(nothing, &chain));
    ASSERT_GE(sample, 0);
    ASSERT_TRUE(chain.wait_for_reports(10));
    shut_down_sound();
    for (const auto& [handle, event] : chain.reports()) {
        EXPECT_EQ(handle, static_cast<uint32_t>(sample));
        EXPECT_EQ(event, 0u);
    }
}

// Counts its runs, as the driver's service does its ticks.
class Ticker : public KitRoutine {
public:
    // Shares Chain's flag, so one guard check covers both the completions and the timer event.
    // `chain` is declared before the ticker and outlives it.
    explicit Ticker(const std::atomic<bool>& guard_held) : guard_held_(guard_held) {}
    void run(uint32_t, uint32_t) override {
        if (guard_held_.load()) {
            ++runs_under_guard;
        }
        ++runs;
    }
    std::atomic<int> runs{0};
    std::atomic<int> runs_under_guard{0};

private:
    const std::atomic<bool>& guard_held_;
};

TEST_F(SoundKitTest, NothingRunsAtInterruptTimeWhileInterruptsAreOff) {
    set_up_sound();
    constexpr size_t BLOCKS = 150;
    // 147 samples times 150 blocks is 22050 samples, one second.
    const std::vector<uint8_t> block = pattern(147, 7);  // 150 blocks: one second
    Chain chain(kit_, driver_);
    chain.give(std::vector<SampleRecord>(BLOCKS - 1, make_record(block, &chain)));
    Ticker ticker(chain.guard_held);
    FarPointer routine;
    routine.set(static_cast<KitRoutine*>(&ticker));
    uint32_t event = 0;
    ASSERT_EQ(kit_.kit_timer_add_event(120, routine, event), KIT_OK);

    ASSERT_GE(kit_.kit_start_sample(driver_, make_record(block, &chain)), 0);
    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
    // The loop holds interrupts off for 5 ms of every 6 or so. Completions and ticks can only fall
    // in the gaps, and the chain must still finish within PATIENCE.
    while (chain.reports().size() < BLOCKS && std::chrono::steady_clock::now() < give_up) {
        {
            InterruptGuard guard(host_->interrupts());
            // The flag is set only after the guard is taken and cleared before it is released.
            chain.guard_held = true;
            std::this_thread::sleep_for(5ms);
            chain.guard_held = false;
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(chain.reports().size(), BLOCKS);
    EXPECT_EQ(chain.runs_under_guard.load(), 0);
    // Shows the event did run, in the gaps.
    EXPECT_GT(ticker.runs.load(), 0);
    EXPECT_EQ(ticker.runs_under_guard.load(), 0);

    // Once removed, the event does not run again.
    ASSERT_EQ(kit_.kit_timer_remove_event(event), KIT_OK);
    const int runs = ticker.runs.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticker.runs.load(), runs);
    shut_down_sound();
}

TEST_F(SoundKitTest, RefusesWhatItCannotDo) {
    KitCaps caps{};
    HardwareSettings settings{};
    // Calls made out of order or with bad arguments return distinct nonzero codes. The kit stays
    // usable, and set_up_sound succeeds afterwards.
    EXPECT_EQ(kit_.kit_detect_find(0xE000, caps), 1);                   // detection not started
    EXPECT_EQ(kit_.kit_start_sample(1, make_record({}, nullptr)), -1);  // no driver
    ASSERT_EQ(kit_.kit_detect_init(), KIT_OK);
    EXPECT_EQ(kit_.kit_detect_init(), 3);
    EXPECT_EQ(kit_.kit_detect_settings(settings), 8);  // nothing found yet
    EXPECT_EQ(kit_.kit_detect_find(0x1234, caps), 6);
    kit_.kit_detect_uninit();

    set_up_sound();
    uint32_t handle = 0;
    // A second init of the same driver is refused while the first is up.
    EXPECT_EQ(kit_.kit_driver_init(SdlSoundKit::DRIVER_ID, settings, record_, handle), 9);
    // Handle 3 was never started, so it gives the same code as a stopped handle.
    EXPECT_EQ(kit_.kit_continue_sample(driver_, 3, make_record({}, nullptr)), 10);
    EXPECT_EQ(kit_.kit_stop_sample(driver_, -1), 10);
    EXPECT_EQ(kit_.kit_set_sample_volume(driver_ + 1, 0, 0), 10);
    SampleRecord no_data = make_record({}, nullptr);
    no_data.length = 100;  // samples promised, none given
    // A length with no data behind it is refused.
    EXPECT_EQ(kit_.kit_start_sample(driver_, no_data), -1);
    uint32_t event = 0;
    EXPECT_EQ(kit_.kit_timer_add_event(120, FarPointer{}, event), 2);
    EXPECT_EQ(kit_.kit_timer_remove_event(999), 10);
    shut_down_sound();
    // The driver was already shut down by shut_down_sound.
    EXPECT_EQ(kit_.kit_driver_uninit(driver_, 1, 1), 10);
}

TEST(SoundKitDetection, FailsWithItsOwnErrorWhenNoDeviceOpens) {
    test::HostEnvironment env;
    // Set before the host is built, so the kit's device open sees the unknown driver name.
    setenv("SDL_AUDIODRIVER", "no-such-sound", 1);
    HostMachine host(env.dir());
    SoundKit& kit = host.machine().kit;
    KitCaps caps{};
    ASSERT_EQ(kit.kit_detect_init(), KIT_OK);
    // Only the find call's output is captured, so the messages checked below come from it.
    testing::internal::CaptureStderr();
    const KitError found = kit.kit_detect_find(0xE000, caps);
    const std::string said = testing::internal::GetCapturedStderr();
    kit.kit_detect_uninit();
    EXPECT_EQ(found, 8);
    EXPECT_STREQ(kit_error_text(found), "Detection System Failed To Find Hardware");
    EXPECT_NE(said.find("no sound device could be opened"), std::string::npos) << said;
    EXPECT_NE(said.find("SDL_AUDIODRIVER=disk"), std::string::npos) << said;
}

}  // namespace
}  // namespace qivo
