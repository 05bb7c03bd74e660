/*
 * Simulates a digital sound kit on the virtual clock. Each kit call first spends its cost through
 * enter, then checks the order of use (detection, digital and timer systems, driver, samples),
 * logging misuse and returning error codes; faults_ lets tests force codes. The kit is a clock
 * source: timer events run their routines, and the driver's service routine mixes each voice's
 * queued blocks up to the current sample position into heard_, reports finished blocks to their
 * completion routines, and marks voices idle. Sample position comes from virtual time, so sound
 * paces everything else.
 */
#include "platform/sim/sim_sound_kit.h"

#include <algorithm>
#include <cstring>

namespace qivo {

namespace {

// Sample position is derived from virtual time at this rate, and kit_driver_init accepts only a
// record asking for it.
constexpr uint64_t SIM_SAMPLE_RATE = 22050;
// Highest volume; higher values are logged as misuse and clamped.
constexpr uint32_t SIM_VOLUME_MAX = 0x7FFF;

// Error codes the simulated kit gives of its own accord.
constexpr KitError KIT_NOT_LOADED = 1;
constexpr KitError KIT_NULL_POINTER = 2;
constexpr KitError KIT_ALREADY_INITIALIZED = 3;
constexpr KitError KIT_INVALID_DRIVER_ID = 6;
constexpr KitError KIT_DRIVER_NOT_FOUND = 7;
constexpr KitError KIT_ALREADY_LOADED = 9;
constexpr KitError KIT_INVALID_HANDLE = 10;
constexpr KitError KIT_DATA_NOT_VALID = 14;
constexpr KitError KIT_INCORRECT_PORT = 16;

// Checks reserved areas; a count of zero gives true.
bool all_zero(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    return std::all_of(p, p + count, [](uint8_t b) { return b == 0; });
}

}  // namespace

SimSoundKit::SimSoundKit(SimClock& clock, const SimCosts& costs) : clock_(clock), costs_(costs) {
    // As a source, the kit's timer events are delivered only while interrupts are enabled and none
    // is running.
    clock_.add_source(this);
}

void SimSoundKit::enter(const char* name) {
    // The call's time passes first, as an interrupt may come before the call takes effect.
    clock_.advance(costs_.call);
    // With recording off, the call still costs time but adds nothing to the log, so a long run
    // keeps no growing list.
    if (recording_) {
        calls_.emplace_back(name);
    }
}

void SimSoundKit::log_sample_call(const SimSampleCall& call) {
    if (recording_) {
        sample_calls_.push_back(call);
    }
}

void SimSoundKit::misuse(std::string what) {
    // Misuse is kept whether or not recording is on.
    misuse_.push_back(std::move(what));
}

void SimSoundKit::clear_logs() {
    calls_.clear();
    sample_calls_.clear();
    misuse_.clear();
}

// Splits whole seconds from the remainder so the products stay in range on long runs. For example,
// now = 1.5 s gives 22050 + 11025 = 33075.
uint64_t SimSoundKit::sample_position() const {
    const Nanos now = clock_.now();
    return (now / NANOS_PER_SECOND) * SIM_SAMPLE_RATE +
           ((now % NANOS_PER_SECOND) * SIM_SAMPLE_RATE) / NANOS_PER_SECOND;
}

// --- Detection ---------------------------------------------------------------------------

KitError SimSoundKit::kit_detect_init() {
    enter("kit_detect_init");
    // A second open is misuse and leaves the open detection as it was.
    if (detection_open_) {
        misuse("kit_detect_init while detection is open");
        return KIT_ALREADY_INITIALIZED;
    }
    // A forced fault returns its code and leaves detection closed.
    if (faults_.detect_init != KIT_OK) {
        return faults_.detect_init;
    }
    detection_open_ = true;
    // Clearing this means settings must follow a fresh find.
    hardware_found_ = false;
    return KIT_OK;
}

KitError SimSoundKit::kit_detect_uninit() {
    enter("kit_detect_uninit");
    if (!detection_open_) {
        misuse("kit_detect_uninit without detection open");
        return KIT_NOT_LOADED;
    }
    detection_open_ = false;
    return KIT_OK;
}

KitError SimSoundKit::kit_detect_find(uint32_t driver_id, KitCaps& caps) {
    enter("kit_detect_find");
    if (!detection_open_) {
        misuse("kit_detect_find without detection open");
        return KIT_NOT_LOADED;
    }
    if (faults_.detect_find != KIT_OK) {
        return faults_.detect_find;
    }
    // Only DETECT_ID finds hardware; the caps carry DRIVER_ID, which kit_driver_init then demands.
    if (driver_id != DETECT_ID) {
        return KIT_DRIVER_NOT_FOUND;
    }
    std::memset(&caps, 0, sizeof(caps));
    std::memcpy(caps.kit_fields, "SIMULATED DIGITAL DEVICE", 24);
    caps.driver_id = DRIVER_ID;
    hardware_found_ = true;
    return KIT_OK;
}

KitError SimSoundKit::kit_detect_settings(HardwareSettings& settings) {
    enter("kit_detect_settings");
    if (!detection_open_ || !hardware_found_) {
        misuse("kit_detect_settings before the hardware was found");
        return KIT_NOT_LOADED;
    }
    if (faults_.detect_settings != KIT_OK) {
        return faults_.detect_settings;
    }
    // These are what kit_driver_init later compares byte for byte.
    settings = SETTINGS;
    return KIT_OK;
}

// --- Digital and timer systems -----------------------------------------------------------

KitError SimSoundKit::kit_digi_init() {
    enter("kit_digi_init");
    if (digi_running_) {
        misuse("kit_digi_init while the digital system runs");
        return KIT_ALREADY_INITIALIZED;
    }
    if (faults_.digi_init != KIT_OK) {
        return faults_.digi_init;
    }
    digi_running_ = true;
    return KIT_OK;
}

KitError SimSoundKit::kit_digi_uninit() {
    enter("kit_digi_uninit");
    // Uninit with the driver loaded is logged but still goes ahead.
    if (driver_loaded_) {
        misuse("kit_digi_uninit while the driver is loaded");
    }
    if (!digi_running_) {
        return KIT_NOT_LOADED;
    }
    digi_running_ = false;
    return KIT_OK;
}

KitError SimSoundKit::kit_timer_init(uint32_t, uint32_t) {
    enter("kit_timer_init");
    if (timer_running_) {
        misuse("kit_timer_init while the timer system runs");
        return KIT_ALREADY_INITIALIZED;
    }
    if (faults_.timer_init != KIT_OK) {
        return faults_.timer_init;
    }
    timer_running_ = true;
    return KIT_OK;
}

KitError SimSoundKit::kit_timer_uninit() {
    enter("kit_timer_uninit");
    // Events still added are logged, and the timer system still stops.
    if (!events_.empty()) {
        misuse("kit_timer_uninit with timer events still added");
    }
    if (!timer_running_) {
        return KIT_NOT_LOADED;
    }
    timer_running_ = false;
    return KIT_OK;
}

KitError SimSoundKit::kit_timer_add_event(uint32_t rate_hz, FarPointer routine, uint32_t& event) {
    enter("kit_timer_add_event");
    if (!timer_running_) {
        return KIT_NOT_LOADED;
    }
    if (faults_.timer_add_event != KIT_OK) {
        return faults_.timer_add_event;
    }
    if (routine.is_null()) {
        misuse("kit_timer_add_event with no routine");
        return KIT_NULL_POINTER;
    }
    // Accepts 1 to 10000 Hz; the due time below divides by the rate.
    if (rate_hz == 0 || rate_hz > 10'000) {
        misuse("kit_timer_add_event with rate " + std::to_string(rate_hz));
        return KIT_DATA_NOT_VALID;
    }
    const Nanos now = clock_.now();
    // Each add takes a fresh id from the counter, so removing one event does not free its id for
    // the next.
    const uint32_t id = next_event_id_++;
    // The schedule counts from origin = now: tick n is due at origin + n seconds / rate. At 70 Hz
    // the first tick is due after 14285714 ns.
    events_.push_back(TimerEvent{id, rate_hz, routine.get<KitRoutine>(), now, 1,
                                 now + NANOS_PER_SECOND / rate_hz});
    event = id;
    return KIT_OK;
}

KitError SimSoundKit::kit_timer_remove_event(uint32_t event) {
    enter("kit_timer_remove_event");
    const auto found = std::find_if(events_.begin(), events_.end(),
                                    [event](const TimerEvent& e) { return e.id == event; });
    if (found == events_.end()) {
        misuse("kit_timer_remove_event with unknown event " + std::to_string(event));
        return KIT_INVALID_HANDLE;
    }
    events_.erase(found);
    return KIT_OK;
}

size_t SimSoundKit::timer_events() const {
    return events_.size();
}

// With the timer system down, nothing is due, so the clock never stops here.
Nanos SimSoundKit::next_due() const {
    if (!timer_running_) {
        return NEVER;
    }
    Nanos due = NEVER;
    for (const TimerEvent& e : events_) {
        due = std::min(due, e.next);
    }
    return due;
}

void SimSoundKit::fire(Nanos now) {
    // A routine may add or remove events, so each due event is looked up afresh by its id.
    std::vector<uint32_t> due;
    for (const TimerEvent& e : events_) {
        if (e.next <= now) {
            due.push_back(e.id);
        }
    }
    for (uint32_t id : due) {
        auto found = std::find_if(events_.begin(), events_.end(),
                                  [id](const TimerEvent& e) { return e.id == id; });
        // Skips an event removed, or a timer system shut down, by a routine that ran earlier in
        // this pass.
        if (found == events_.end() || !timer_running_) {
            continue;
        }
        // Ticks missed while interrupts were held off are lost, as on the timer chip: only
        // one is pending at a time.
        while (found->next <= now) {
            ++found->ticks;
            // Recomputing from origin rather than adding a period keeps rounding from drifting: at
            // 70 Hz, tick 70 falls exactly at origin + 1 s.
            found->next = found->origin + (found->ticks * NANOS_PER_SECOND) / found->rate;
        }
        KitRoutine* routine = found->routine;
        // Runs once, however many ticks were passed over.
        routine->run(0, 0);
    }
}

// --- The driver --------------------------------------------------------------------------

KitError SimSoundKit::kit_driver_init(uint32_t driver_id, const HardwareSettings& settings,
                                      DriverRecord& record, uint32_t& driver_handle) {
    enter("kit_driver_init");
    if (!digi_running_) {
        return KIT_NOT_LOADED;
    }
    if (driver_loaded_) {
        misuse("kit_driver_init with the driver loaded");
        return KIT_ALREADY_LOADED;
    }
    if (faults_.driver_init != KIT_OK) {
        return faults_.driver_init;
    }
    if (driver_id != DRIVER_ID) {
        return KIT_INVALID_DRIVER_ID;
    }
    // The settings must be the detected ones, byte for byte.
    if (std::memcmp(&settings, &SETTINGS, sizeof(settings)) != 0) {
        misuse("kit_driver_init with settings other than detected");
        return KIT_INCORRECT_PORT;
    }
    // The record must arrive as the caller is to fill it: a buffer of 1 to 65536 bytes for the kit
    // to allocate, the 22050 rate, and every field the kit fills still empty.
    const bool record_ok = record.dma_buffer_bytes > 0 && record.dma_buffer_bytes <= 0x10000 &&
                           record.output_buffer.is_null() && record.kit_allocates_buffer == 1 &&
                           record.sample_rate == SIM_SAMPLE_RATE && record.zero_20 == 0 &&
                           record.zero_24 == 0 && record.service_routine.is_null() &&
                           all_zero(record.entry_points, sizeof(record.entry_points)) &&
                           record.zero_68 == 0 && record.kit_value == 0;
    if (!record_ok) {
        misuse("kit_driver_init with a driver record not as documented");
        return KIT_DATA_NOT_VALID;
    }
    // The buffer's size later sets how far a busy voice may trail the clock in
    // kit_continue_sample.
    output_buffer_.assign(record.dma_buffer_bytes, 0x80);
    record.output_buffer.set(output_buffer_.data());
    // service_ is what the caller adds as a timer event; kit_driver_uninit logs misuse if it is
    // still one.
    record.service_routine.set(static_cast<KitRoutine*>(&service_));
    for (FarPointer& entry : record.entry_points) {
        entry.set(entry_code_.data());
    }
    record.kit_value = 0x0001;
    driver_loaded_ = true;
    driver_handle = DRIVER_HANDLE;
    return KIT_OK;
}

KitError SimSoundKit::kit_driver_uninit(uint32_t driver_handle, uint32_t free_buffer,
                                        uint32_t unload) {
    enter("kit_driver_uninit");
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE) {
        misuse("kit_driver_uninit with handle " + std::to_string(driver_handle));
        return KIT_INVALID_HANDLE;
    }
    for (const TimerEvent& e : events_) {
        if (e.routine == &service_) {
            misuse("kit_driver_uninit while its service routine is still a timer event");
        }
    }
    // Sound up to now is mixed before the voices stop, so heard_ includes it.
    play_to_now();
    for (Voice& voice : voices_) {
        stop_voice(voice);
    }
    // Only the value 1 frees the buffer or unloads. Any other value keeps the driver loaded, with
    // its voices stopped.
    if (free_buffer == 1) {
        output_buffer_.clear();
        output_buffer_.shrink_to_fit();
    }
    if (unload == 1) {
        driver_loaded_ = false;
    }
    return KIT_OK;
}

// Runs on each firing of service_. It mixes every voice to the current position, runs completion
// routines for blocks that ended, then mixes again to the later time those routines left the clock
// at.
void SimSoundKit::service_tick() {
    ++service_ticks_;
    if (!driver_loaded_) {
        misuse("the driver's service routine ran with the driver unloaded");
        return;
    }
    const uint64_t position = sample_position();
    for (Voice& voice : voices_) {
        mix_voice(voice, position);
    }
    // Blocks handed over from the completion routines below are reported at a later tick, so
    // a chain of empty blocks moves on one block a tick rather than all at once.
    struct Report {
        size_t voice;
        uint32_t generation;
        KitRoutine* completion;
    };
    std::vector<Report> reports;
    // Ended lists are emptied before any routine runs, so blocks that end in the second mix wait
    // for the next tick.
    for (size_t v = 0; v < voices_.size(); ++v) {
        for (const Block& block : voices_[v].ended) {
            // The generation is taken now, so a voice that an earlier routine stopped, or stopped
            // and restarted, is recognised below.
            reports.push_back(Report{v, voices_[v].generation, block.completion});
        }
        voices_[v].ended.clear();
    }
    for (const Report& report : reports) {
        Voice& voice = voices_[report.voice];
        if (!voice.in_use || voice.generation != report.generation) {
            continue;  // stopped by an earlier completion routine
        }
        // Counted even when the block has no completion routine.
        ++completions_;
        if (report.completion != nullptr) {
            // The routine is given the voice's sample handle.
            report.completion->run(static_cast<uint32_t>(report.voice), 0);
        }
    }
    // Time moves during the routines because each kit call costs some, so a block they continued
    // may already be playing.
    const uint64_t after = sample_position();
    for (Voice& voice : voices_) {
        if (!voice.in_use) {
            continue;
        }
        mix_voice(voice, after);
        // A voice goes idle only with nothing queued and nothing left to report;
        // kit_continue_sample then starts its next block no earlier than now.
        if (voice.blocks.empty() && voice.ended.empty()) {
            voice.idle = true;
        }
    }
}

// --- Samples -----------------------------------------------------------------------------

bool SimSoundKit::valid_sample(uint32_t driver_handle, int32_t sample, const char* call) {
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE) {
        misuse(std::string(call) + " with driver handle " + std::to_string(driver_handle));
        return false;
    }
    // The handle must index a voice that is in use; a stopped voice's old handle fails here.
    if (sample < 0 || sample >= SAMPLE_COUNT || !voices_[static_cast<size_t>(sample)].in_use) {
        misuse(std::string(call) + " with sample handle " + std::to_string(sample));
        return false;
    }
    return true;
}

// Gathers every field out of place into one misuse entry; the calling function goes on regardless.
void SimSoundKit::check_record(const SampleRecord& record, const char* call) {
    std::string faults;
    if (record.length > 0 && record.data.is_null()) {
        faults += " no data;";
    }
    if (record.completion.is_null()) {
        faults += " no completion routine;";
    }
    if (record.word_16 != 2 || record.word_24 != 0xFFFF) {
        faults += " words 16/24 not 2/0xFFFF;";
    }
    if (record.volume > SIM_VOLUME_MAX) {
        faults += " volume above 0x7FFF;";
    }
    if (record.format != 0x100 && record.format != 0x110) {
        faults += " format " + std::to_string(record.format) + ";";
    }
    if (record.zero_12 != 0 || record.zero_36 != 0 ||
        !all_zero(record.zero_tail, sizeof(record.zero_tail))) {
        faults += " reserved words not 0;";
    }
    if (!faults.empty()) {
        misuse(std::string(call) + " with a record not as documented:" + faults);
    }
}

SimSoundKit::Block SimSoundKit::make_block(const SampleRecord& record, uint64_t start) const {
    // A record without data (kept as misuse) plays as an empty block rather than reading null.
    const uint8_t* data = record.data.get<const uint8_t>();
    const uint32_t volume = record.volume;  // a copy: the packed field may be misaligned
    // The volume is clamped, and a null data pointer gives length 0.
    return Block{data, data == nullptr ? 0 : record.length, start, std::min(volume, SIM_VOLUME_MAX),
                 record.completion.get<KitRoutine>()};
}

int32_t SimSoundKit::kit_start_sample(uint32_t driver_handle, const SampleRecord& record) {
    enter("kit_start_sample");
    // The call is logged with sample -1 until a voice is found, and logged even when rejected.
    SimSampleCall call{SimSampleCall::START, -1,
                       driver_handle,        record.data.get<const uint8_t>(),
                       record.length,        record.volume,
                       record.format,        clock_.now()};
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE) {
        misuse("kit_start_sample with driver handle " + std::to_string(driver_handle));
        log_sample_call(call);
        return -1;
    }
    check_record(record, "kit_start_sample");
    // Voices already playing are mixed up to now before anything changes, so heard_ stays in time
    // order.
    play_to_now();
    int32_t handle = -1;
    // samples_busy makes every voice look taken, so the call returns -1.
    if (!faults_.samples_busy) {
        for (int32_t v = 0; v < SAMPLE_COUNT; ++v) {
            if (!voices_[static_cast<size_t>(v)].in_use) {
                handle = v;
                break;
            }
        }
    }
    call.sample = handle;
    log_sample_call(call);
    if (handle < 0) {
        return -1;
    }
    Voice& voice = voices_[static_cast<size_t>(handle)];
    const uint64_t start = sample_position();
    voice.in_use = true;
    // A new generation makes reports still pending for this voice's earlier use get skipped in
    // service_tick.
    ++voice.generation;
    voice.blocks.assign(1, make_block(record, start));
    voice.ended.clear();
    voice.played = 0;
    // tail is the sample position where queued sound runs out; this first block starts at once.
    voice.tail = start + voice.blocks.front().length;
    voice.idle = false;
    return handle;
}

KitError SimSoundKit::kit_continue_sample(uint32_t driver_handle, int32_t sample,
                                          const SampleRecord& record) {
    enter("kit_continue_sample");
    log_sample_call(SimSampleCall{SimSampleCall::CONTINUE, sample, driver_handle,
                                  record.data.get<const uint8_t>(), record.length, record.volume,
                                  record.format, clock_.now()});
    if (!valid_sample(driver_handle, sample, "kit_continue_sample")) {
        return KIT_INVALID_HANDLE;
    }
    check_record(record, "kit_continue_sample");
    play_to_now();
    Voice& voice = voices_[static_cast<size_t>(sample)];
    const uint64_t now = sample_position();
    // Normally the new block follows straight on from tail, and an idle voice resumes no earlier
    // than now. A busy voice may trail now by up to the output buffer's length, since that much is
    // still to come out of it. With a 4096-byte buffer, tail 10000 and now 15000, start is 15000 -
    // 4096 = 10904.
    uint64_t start = voice.tail;
    if (voice.idle) {
        start = std::max(now, voice.tail);
    } else {
        const uint64_t hidden = output_buffer_.size();
        if (now > voice.tail + hidden) {
            start = now - hidden;
        }
    }
    // A gap between tail and start is recorded as an underrun at the current length of heard_.
    if (start > voice.tail) {
        underruns_.push_back(SimUnderrun{heard_.size(), start - voice.tail, sample});
    }
    voice.blocks.push_back(make_block(record, start));
    voice.tail = start + voice.blocks.back().length;
    voice.idle = false;
    return KIT_OK;
}

void SimSoundKit::stop_voice(Voice& voice) {
    voice.in_use = false;
    // A new generation drops any reports pending for the stopped voice.
    ++voice.generation;
    voice.blocks.clear();
    voice.ended.clear();
    voice.played = 0;
    voice.idle = false;
}

KitError SimSoundKit::kit_stop_sample(uint32_t driver_handle, int32_t sample) {
    enter("kit_stop_sample");
    log_sample_call(
        SimSampleCall{SimSampleCall::STOP, sample, driver_handle, nullptr, 0, 0, 0, clock_.now()});
    if (!valid_sample(driver_handle, sample, "kit_stop_sample")) {
        return KIT_INVALID_HANDLE;
    }
    // Mixed to now first, so the stopped voice's sound so far is kept.
    play_to_now();
    stop_voice(voices_[static_cast<size_t>(sample)]);
    return KIT_OK;
}

KitError SimSoundKit::kit_set_sample_volume(uint32_t driver_handle, int32_t sample,
                                            uint32_t volume) {
    enter("kit_set_sample_volume");
    log_sample_call(SimSampleCall{SimSampleCall::VOLUME, sample, driver_handle, nullptr, 0, volume,
                                  0, clock_.now()});
    if (!valid_sample(driver_handle, sample, "kit_set_sample_volume")) {
        return KIT_INVALID_HANDLE;
    }
    // An out-of-range volume is logged and clamped, and the call still succeeds.
    if (volume > SIM_VOLUME_MAX) {
        misuse("kit_set_sample_volume with volume " + std::to_string(volume));
        volume = SIM_VOLUME_MAX;
    }
    play_to_now();
    // Applies to queued blocks, including the one playing; the part already mixed keeps its old
    // volume.
    for (Block& block : voices_[static_cast<size_t>(sample)].blocks) {
        block.volume = volume;
    }
    return KIT_OK;
}

int SimSoundKit::samples_in_use() const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.in_use; }));
}

// A driver uninit that does not free the buffer keeps this false.
bool SimSoundKit::nothing_running() const {
    return !detection_open_ && !digi_running_ && !timer_running_ && !driver_loaded_ &&
           output_buffer_.empty() && events_.empty() && samples_in_use() == 0;
}

// --- The speaker -------------------------------------------------------------------------

void SimSoundKit::mix_voice(Voice& voice, uint64_t position) {
    // Appends to heard_ the bytes of queued blocks from where play stopped up to position, and
    // moves finished blocks to ended. A block starting later adds nothing until position reaches
    // its start; that silence is not kept in heard_. With recording off, played still advances.
    while (voice.in_use && !voice.blocks.empty()) {
        Block& block = voice.blocks.front();
        const uint64_t end = block.start + block.length;
        const uint64_t until = std::min(end, std::max(position, block.start));
        if (until > block.start + voice.played) {
            if (recording_) {
                // A volume is noted only when it differs from the last, at the index where its
                // bytes begin.
                if (volume_changes_.empty() || volume_changes_.back().volume != block.volume) {
                    volume_changes_.push_back(SimVolumeChange{heard_.size(), block.volume});
                }
                const uint8_t* from = block.data + voice.played;
                const uint8_t* to = block.data + (until - block.start);
                heard_.insert(heard_.end(), from, to);
            }
            voice.played = until - block.start;
        }
        // A block still playing at position ends the loop, since blocks behind it cannot have
        // started.
        if (end > position) {
            return;
        }
        // Finished blocks wait in ended for service_tick to report them.
        voice.ended.push_back(block);
        voice.blocks.pop_front();
        voice.played = 0;
    }
}

void SimSoundKit::play_to_now() {
    const uint64_t position = sample_position();
    for (Voice& voice : voices_) {
        mix_voice(voice, position);
    }
}

// Gives the volume in force at a heard_ index: the last change at or before it, or 0 before any
// change. With changes at 0 (100) and 500 (200), index 499 gives 100 and index 500 gives 200.
uint32_t SimSoundKit::heard_volume(size_t index) const {
    const auto after =
        std::upper_bound(volume_changes_.begin(), volume_changes_.end(), index,
                         [](size_t i, const SimVolumeChange& c) { return i < c.from_sample; });
    return after == volume_changes_.begin() ? 0 : std::prev(after)->volume;
}

}  // namespace qivo
