#include "platform/web/web_sound_kit.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/web/web_page.h"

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

constexpr uint32_t MIN_RATE = 4000;
constexpr uint32_t MAX_RATE = 48000;

// The page's side is JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(int, web_audio_available, (), {
    return (typeof AudioContext !== "undefined" || typeof webkitAudioContext !== "undefined") ? 1
                                                                                             : 0;
});

// Opens the audio output at `rate` once; a context the browser keeps suspended until the
// person touches the page is started by the page's click-to-start.
EM_JS(void, web_audio_open, (int rate), {
    if (Module.qivoAudio) return;
    const Context = typeof AudioContext !== "undefined" ? AudioContext : webkitAudioContext;
    let context;
    try {
        context = new Context({sampleRate: rate});
    } catch (e) {
        context = new Context();
    }
    // Every sample goes out through one gain, which the page's mute turns down.
    const output = context.createGain();
    output.gain.value = Module.qivoMuted ? 0 : 1;
    output.connect(context.destination);
    Module.qivoAudio = {context: context, output: output, rate: rate, voices: []};
    const tell = () => {
        if (Module.qivoPage) {
            Module.qivoPage.needGesture(context.state === "running" ? null : () => context.resume());
        }
        if (Module.qivoWake) Module.qivoWake();
    };
    context.onstatechange = tell;
    tell();
});

EM_JS(double, web_audio_time, (), {
    const audio = Module.qivoAudio;
    return audio && audio.context.state === "running" ? audio.context.currentTime : -1;
});

// Plays `count` unsigned 8-bit samples from `data` at `when` seconds of the audio clock, or now
// if the clock has passed that already (it moves on in bursts, on a thread of its own), and
// returns when they start. The clock is read after the buffer is filled, just before the start:
// read before, it could pass the place while the samples are copied, and the block would begin
// later than the caller plans the next one, which then plays over its end.
EM_JS(double, web_audio_play, (int voice, const uint8_t* data, int count, double when), {
    const audio = Module.qivoAudio;
    if (!audio || count <= 0) return when;
    const buffer = audio.context.createBuffer(1, count, audio.rate);
    const out = buffer.getChannelData(0);
    for (let i = 0; i < count; i++) out[i] = (HEAPU8[data + i] - 128) / 128;
    const node = audio.context.createBufferSource();
    node.buffer = buffer;
    node.connect(audio.output);
    const at = Math.max(when, audio.context.currentTime);
    node.start(at);
    const playing = audio.voices[voice] || (audio.voices[voice] = new Set());
    playing.add(node);
    node.onended = () => playing.delete(node);
    return at;
});

// Silences a voice from `when` seconds of the audio clock (or now, if that has passed): sound
// handed over for later is never heard.
EM_JS(void, web_audio_stop, (int voice, double when), {
    const audio = Module.qivoAudio;
    const playing = audio && audio.voices[voice];
    if (!playing) return;
    const at = Math.max(when, audio.context.currentTime);
    for (const node of playing) node.stop(at);
    playing.clear();
});
// clang-format on

uint8_t apply_volume(uint8_t sample, uint32_t volume) {
    const int32_t delta =
        (int32_t{sample} - 128) * static_cast<int32_t>(volume) / static_cast<int32_t>(0x7FFF);
    return static_cast<uint8_t>(128 + delta);
}

}  // namespace

WebSoundKit::WebSoundKit(WebInterrupts& interrupts, WebPacer& pacer)
    : interrupts_(interrupts), pacer_(pacer) {}

WebSoundKit::~WebSoundKit() {
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        stop_voice(index);
    }
}

// Detection.

KitError WebSoundKit::kit_detect_init() {
    if (detecting_) {
        return KIT_ALREADY_INITIALIZED;
    }
    detecting_ = true;
    return KIT_OK;
}

KitError WebSoundKit::kit_detect_uninit() {
    detecting_ = false;
    return KIT_OK;
}

KitError WebSoundKit::kit_detect_find(uint32_t driver_id, KitCaps& caps) {
    if (!detecting_) {
        return KIT_NOT_LOADED;
    }
    if (driver_id != DETECT_ID) {
        return KIT_INVALID_DRIVER_ID;
    }
    if (web_audio_available() == 0) {
        web_page::write_text("qivo: this browser has no Web Audio, so nothing can play the sound",
                             true);
        return KIT_NO_HARDWARE;
    }
    found_ = true;
    std::memset(&caps, 0, sizeof(caps));
    caps.driver_id = DRIVER_ID;
    return KIT_OK;
}

KitError WebSoundKit::kit_detect_settings(HardwareSettings& settings) {
    if (!detecting_) {
        return KIT_NOT_LOADED;
    }
    if (!found_) {
        return KIT_NO_HARDWARE;
    }
    // No port, IRQ or DMA in a browser; the fourth value is how far ahead the sound is handed.
    settings = HardwareSettings{0, 0, 0, LEAD_MIN};
    return KIT_OK;
}

// The digital and timer systems.

KitError WebSoundKit::kit_digi_init() {
    return KIT_OK;
}

KitError WebSoundKit::kit_digi_uninit() {
    return KIT_OK;
}

KitError WebSoundKit::kit_timer_init(uint32_t, uint32_t) {
    timer_running_ = true;
    return KIT_OK;
}

KitError WebSoundKit::kit_timer_uninit() {
    timer_running_ = false;
    events_.fill(TimerEvent{});
    return KIT_OK;
}

KitError WebSoundKit::kit_timer_add_event(uint32_t rate_hz, FarPointer routine, uint32_t& event) {
    if (!timer_running_) {
        return KIT_NOT_LOADED;
    }
    if (routine.is_null()) {
        return KIT_NULL_POINTER;
    }
    if (rate_hz == 0 || rate_hz > TIMER_MAX_RATE_HZ) {
        return KIT_INVALID_DATA;
    }
    for (TimerEvent& slot : events_) {
        if (!slot.active) {
            slot = TimerEvent{true, next_event_id_++, rate_hz, routine.get<KitRoutine>(), web_now(),
                              0};
            event = slot.id;
            return KIT_OK;
        }
    }
    return KIT_NO_HANDLES;
}

KitError WebSoundKit::kit_timer_remove_event(uint32_t event) {
    for (TimerEvent& slot : events_) {
        if (slot.active && slot.id == event) {
            slot = TimerEvent{};
            return KIT_OK;
        }
    }
    return KIT_INVALID_HANDLE;
}

// The driver.

KitError WebSoundKit::kit_driver_init(uint32_t driver_id, const HardwareSettings&,
                                      DriverRecord& record, uint32_t& driver_handle) {
    if (driver_loaded_) {
        return KIT_ALREADY_LOADED;
    }
    if (driver_id != DRIVER_ID) {
        return KIT_INVALID_DRIVER_ID;
    }
    const uint32_t rate = record.sample_rate == 0 ? DEFAULT_RATE : record.sample_rate;
    if (rate < MIN_RATE || rate > MAX_RATE || record.dma_buffer_bytes == 0) {
        return KIT_INVALID_DATA;
    }
    // The driver hands its sound to Web Audio, not to a buffer of its own, but it still keeps
    // the one the record asks for, as the kit's drivers do.
    uint8_t* output = nullptr;
    if (record.kit_allocates_buffer != 0) {
        own_output_.reset(new (std::nothrow) uint8_t[record.dma_buffer_bytes]);
        if (!own_output_) {
            return KIT_MEMORY;
        }
        std::memset(own_output_.get(), 0x80, record.dma_buffer_bytes);
        output = own_output_.get();
    } else {
        output = record.output_buffer.get<uint8_t>();
        if (output == nullptr) {
            return KIT_NULL_POINTER;
        }
    }
    rate_ = rate;
    voices_.fill(Voice{});
    driver_loaded_ = true;
    record.output_buffer.set(output);
    record.service_routine.set(static_cast<KitRoutine*>(&service_));
    record.kit_value = LEAD_MIN;
    driver_handle = DRIVER_HANDLE;
    return KIT_OK;
}

KitError WebSoundKit::kit_driver_uninit(uint32_t driver_handle, uint32_t free_buffer, uint32_t) {
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE) {
        return KIT_INVALID_HANDLE;
    }
    // Silences every sample first, so that nothing is read from a caller's memory again.
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        stop_voice(index);
    }
    driver_loaded_ = false;
    if (free_buffer != 0) {
        own_output_.reset();
    }
    found_ = false;
    return KIT_OK;
}

// Samples.

bool WebSoundKit::make_block(const SampleRecord& record, Block& block) {
    block.data = record.data.get<const uint8_t>();
    block.length = record.length;
    const uint32_t volume = record.volume;  // a copy: the packed record may sit at any address
    block.volume = std::min(volume, VOLUME_MAX);
    block.completion = record.completion.get<KitRoutine>();
    return block.length == 0 || block.data != nullptr;
}

WebSoundKit::Voice* WebSoundKit::voice_for(uint32_t driver_handle, int32_t sample) {
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE || sample < 0 || sample >= SAMPLE_COUNT ||
        !voices_[sample].in_use) {
        return nullptr;
    }
    return &voices_[sample];
}

int32_t WebSoundKit::kit_start_sample(uint32_t driver_handle, const SampleRecord& record) {
    Block block;
    if (!driver_loaded_ || driver_handle != DRIVER_HANDLE || !make_block(record, block)) {
        return -1;
    }
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        Voice& voice = voices_[index];
        if (!voice.in_use) {
            const uint32_t generation = voice.generation;
            voice = Voice{};
            voice.generation = generation;
            voice.in_use = true;
            voice.blocks.push_back(block);
            if (!held_) {
                web_audio_open(static_cast<int>(rate_));
            }
            pacer_.note_activity();
            return index;
        }
    }
    return -1;
}

KitError WebSoundKit::kit_continue_sample(uint32_t driver_handle, int32_t sample,
                                          const SampleRecord& record) {
    Voice* voice = voice_for(driver_handle, sample);
    if (voice == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    Block block;
    if (!make_block(record, block)) {
        return KIT_NULL_POINTER;
    }
    if (voice->blocks.size() > QUEUE_LENGTH) {
        return KIT_NO_HANDLES;
    }
    voice->blocks.push_back(block);
    pacer_.note_activity();
    return KIT_OK;
}

KitError WebSoundKit::kit_stop_sample(uint32_t driver_handle, int32_t sample) {
    if (voice_for(driver_handle, sample) == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    stop_voice(sample);
    return KIT_OK;
}

KitError WebSoundKit::kit_set_sample_volume(uint32_t driver_handle, int32_t sample,
                                            uint32_t volume) {
    Voice* voice = voice_for(driver_handle, sample);
    if (voice == nullptr) {
        return KIT_INVALID_HANDLE;
    }
    volume = std::min(volume, VOLUME_MAX);
    for (Block& block : voice->blocks) {
        block.volume = volume;
    }
    return KIT_OK;
}

void WebSoundKit::stop_voice(int index) {
    Voice& voice = voices_[index];
    const uint32_t generation = voice.generation + 1;
    const bool was_in_use = voice.in_use;
    const double reported_until = voice.reported_until;
    voice = Voice{};
    voice.generation = generation;
    if (was_in_use) {
        web_audio_stop(index, reported_until / rate_);
        stopped_tail_ = std::max(stopped_tail_, reported_until);
    }
}

// Interrupt time.

double WebSoundKit::audio_clock() const {
    if (held_) {
        return -1;
    }
    const double seconds = web_audio_time();
    return seconds < 0 ? -1 : seconds * rate_;
}

void WebSoundKit::service(WebMillis now) {
    if (held_ || !interrupts_.enabled()) {
        return;
    }
    InterruptGuard guard(interrupts_);
    run_timer(now);
    if (!driver_loaded_) {
        return;
    }
    const double clock = audio_clock();
    if (clock < 0) {
        return;
    }
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        if (voices_[index].in_use) {
            hand_over(index, clock);
        }
    }
}

void WebSoundKit::run_timer(WebMillis now) {
    for (TimerEvent& event : events_) {
        if (!event.active) {
            continue;
        }
        const auto due =
            static_cast<uint64_t>(std::max(0.0, now - event.origin) * event.rate / 1000);
        // After a stall (a hidden page, a long rest) the missed ticks are dropped, not run in a
        // burst.
        if (due > event.ticks + TIMER_MAX_LATE_TICKS) {
            event.ticks = due - 1;
        }
        const uint32_t id = event.id;
        while (event.active && event.id == id && event.ticks < due) {
            ++event.ticks;
            event.routine->run(id, 0);
        }
    }
}

void WebSoundKit::hand_over(int index, double clock) {
    Voice& voice = voices_[index];
    if (voice.handed_until < clock) {
        // Nothing of this sample is still ahead of the clock: it starts, or starts again, a
        // moment ahead, so that its first samples are not already late. When its sound ran out
        // with more of it waiting, the lead was too short for this page's audio clock.
        if (voice.handed_until > 0 && !voice.ran_dry) {
            lengthen_lead();
        }
        voice.handed_until = std::max(std::ceil(clock) + START_AHEAD, stopped_tail_);
    }
    const double target = clock + lead_;
    if (target - voice.handed_until < MIN_HANDOVER) {
        return;
    }
    const auto wanted = static_cast<size_t>(target - voice.handed_until);
    const uint32_t generation = voice.generation;
    handover_.clear();
    while (handover_.size() < wanted && !voice.blocks.empty() && voice.blocks.front().length > 0) {
        const Block& block = voice.blocks.front();
        const size_t take =
            std::min<size_t>(wanted - handover_.size(), block.length - voice.position);
        const uint8_t* source = block.data + voice.position;
        for (size_t i = 0; i < take; ++i) {
            handover_.push_back(apply_volume(source[i], block.volume));
        }
        voice.position += static_cast<uint32_t>(take);
        if (voice.position == block.length) {
            finish_block(index, voice.handed_until + static_cast<double>(handover_.size()));
            if (voice.generation != generation) {
                return;  // the completion stopped the sample: nothing of it is heard
            }
        }
    }
    voice.ran_dry = voice.blocks.empty() || voice.blocks.front().length == 0;
    if (handover_.empty()) {
        return;
    }
    const double planned = voice.handed_until;
    const double started =
        rate_ * web_audio_play(index, handover_.data(), static_cast<int>(handover_.size()),
                               planned / rate_);
    if (started > planned) {
        // The clock passed the place before the sound got there: it follows from where it
        // started, and the lead was too short.
        lengthen_lead();
        if (voice.reported_until > planned) {
            voice.reported_until += started - planned;
        }
    }
    voice.handed_until = started + static_cast<double>(handover_.size());
}

void WebSoundKit::lengthen_lead() {
    lead_ = std::min(lead_ + LEAD_STEP, LEAD_MAX);
}

void WebSoundKit::finish_block(int index, double ends_at) {
    Voice& voice = voices_[index];
    KitRoutine* completion = voice.blocks.front().completion;
    voice.blocks.pop_front();
    voice.position = 0;
    voice.reported_until = ends_at;
    pacer_.note_activity();
    if (completion != nullptr) {
        completion->run(static_cast<uint32_t>(index), 0);
    }
}

void WebSoundKit::service_tick() {
    // Empty blocks have nothing to hand over; they are over when the driver next looks, one per
    // sample and tick, and only while the audio clock runs.
    if (!driver_loaded_ || audio_clock() < 0) {
        return;
    }
    for (int index = 0; index < SAMPLE_COUNT; ++index) {
        Voice& voice = voices_[index];
        if (voice.in_use && !voice.blocks.empty() && voice.blocks.front().length == 0) {
            finish_block(index, voice.handed_until);
        }
    }
}

WebMillis WebSoundKit::next_due(WebMillis now) const {
    const double clock = audio_clock();
    if (clock < 0) {
        return NEVER;
    }
    WebMillis due = NEVER;
    for (const Voice& voice : voices_) {
        if (!voice.in_use || voice.blocks.empty()) {
            continue;
        }
        if (voice.blocks.front().length > 0) {
            // The next handover is worth making once this much has been played.
            const double ahead = voice.handed_until - clock - (lead_ - MIN_HANDOVER);
            due = std::min(due, now + std::max(0.0, ahead) * 1000 / rate_);
            continue;
        }
        // An empty block is the timer's work: the driver's service routine reports it.
        for (const TimerEvent& event : events_) {
            if (event.active) {
                due = std::min(
                    due, event.origin + static_cast<double>(event.ticks + 1) * 1000 / event.rate);
            }
        }
    }
    return due;
}

}  // namespace qivo
