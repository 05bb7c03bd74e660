#include "sound/audio_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "codec/adpcm_encoder.h"
#include "platform/sim/sim_machine.h"
#include "sound/adpcm.h"

namespace qivo {
namespace {

using Samples = std::vector<uint8_t>;

// A tone that differs from frame to frame, so that a block played in the wrong place shows.
Samples frame_tone(size_t frame, size_t length) {
    Samples s(length);
    for (size_t i = 0; i < length; ++i) {
        s[i] = static_cast<uint8_t>(std::lround(
            128 + 100 * std::sin(0.05 * static_cast<double>(i) * static_cast<double>(frame + 1))));
    }
    return s;
}

// A sound device in service, a stream on it, and frames made by hand: each slot's sound block
// lives in `stored`, the slots are chained in frame order like the reader's queue.
class StreamTest : public ::testing::Test {
protected:
    StreamTest() {
        EXPECT_TRUE(device.setup_sound());
        sim.kit.clear_logs();
    }

    // Frames with plain blocks of these lengths (or ADPCM blocks of that many samples).
    void make_frames(const std::vector<size_t>& lengths, bool adpcm = false) {
        stream.set_audio_format(MovieSound{1, static_cast<uint16_t>(adpcm ? 1 : 0), 1500});
        for (size_t f = 0; f < lengths.size(); ++f) {
            played.push_back(frame_tone(f, lengths[f]));
            stored.push_back(adpcm ? encode_adpcm_block(played.back()) : played.back());
            if (adpcm && !stored.back().empty()) {
                Samples decoded(SOUND_BUFFER_BYTES);
                const size_t n = decode_adpcm_block(
                    stored.back(),
                    std::span<uint8_t, SOUND_BUFFER_BYTES>(decoded.data(), SOUND_BUFFER_BYTES));
                decoded.resize(n);
                played.back() = decoded;
            }
        }
        slots.resize(lengths.size());
        for (size_t f = 0; f < slots.size(); ++f) {
            FrameSlot& slot = slots[f];
            slot.frame_number = static_cast<uint32_t>(f);
            slot.sound_data = stored[f].empty() ? nullptr : stored[f].data();
            slot.sound_bytes = static_cast<uint16_t>(stored[f].size());
            slot.sound_length = static_cast<uint16_t>(lengths[f]);
            slot.next = f + 1 < slots.size() ? &slots[f + 1] : nullptr;
        }
    }

    std::vector<SimSampleCall> calls_of(SimSampleCall::Kind kind) const {
        std::vector<SimSampleCall> out;
        for (const SimSampleCall& c : sim.kit.sample_calls()) {
            if (c.kind == kind) {
                out.push_back(c);
            }
        }
        return out;
    }

    Samples buffer(int b, size_t length) const {
        return Samples(stream.sound_buffer(b), stream.sound_buffer(b) + length);
    }

    // Plays like the engine: on each advance, frees the frames before the playing one (with
    // interrupts held off, as the engine does), until the last frame's block has played out.
    void play_through() {
        std::deque<FrameSlot*> queued;
        for (FrameSlot& s : slots) {
            queued.push_back(&s);
        }
        stream.begin_audio_at(queued.front());
        for (int ms = 0; ms < 60'000 && playback.sound_state() != SoundState::SOUND_STARVED; ++ms) {
            sim.clock.advance(NANOS_PER_SECOND / 1000);
            InterruptGuard guard(sim.clock);
            if (playback.sound_state() == SoundState::SOUND_ADVANCED) {
                playback.forget_sound_event();
                while (queued.front() != playback.playing_slot()) {
                    stream.slot_freed(queued.front());
                    queued.pop_front();
                }
            }
        }
    }

    void expect_heard_in_order() {
        play_through();
        ASSERT_EQ(playback.sound_state(), SoundState::SOUND_STARVED);
        EXPECT_EQ(playback.playing_slot(), &slots.back());
        Samples expected;
        for (const Samples& p : played) {
            expected.insert(expected.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sim.kit.heard(), expected);
        EXPECT_TRUE(sim.kit.underruns().empty());
        EXPECT_EQ(sim.kit.heard_volume(0), VOLUME_MAX);
        EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
    }

    SimMachine sim;
    SoundDevice device{sim.kit, sim.console};
    PlaybackState playback;
    AudioStream stream{sim.kit, sim.clock, device, playback};
    std::deque<Samples> played;  // what each frame should sound like
    std::deque<Samples> stored;  // each frame's block as the movie holds it
    std::vector<FrameSlot> slots;
};

TEST_F(StreamTest, FirstBlockGoesToBufferZeroAndTheNextFrameIntoBufferOneAtOnce) {
    make_frames({1470, 1000, 800});
    stream.begin_audio_at(&slots[0]);

    EXPECT_EQ(playback.shown_slot(), &slots[0]);
    EXPECT_EQ(playback.playing_slot(), &slots[0]);
    EXPECT_TRUE(stream.audio_armed());
    const auto starts = calls_of(SimSampleCall::START);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].data, stream.sound_buffer(0));
    EXPECT_EQ(starts[0].length, 1470u);
    EXPECT_EQ(starts[0].driver_handle, SimSoundKit::DRIVER_HANDLE);
    EXPECT_EQ(buffer(0, 1470), played[0]);
    // The kit's first handle is 0, and it still counts as a sample playing.
    EXPECT_EQ(stream.sample_handle(), 0);
    EXPECT_TRUE(stream.sample_playing());

    EXPECT_EQ(stream.buffer_owner(0), &slots[0]);
    EXPECT_EQ(stream.buffer_owner(1), &slots[1]);
    EXPECT_EQ(buffer(1, 1000), played[1]);
    EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
}

TEST_F(StreamTest, ABlockAlreadyInABufferIsHandedOverWithoutBeingFilledAgain) {
    for (bool adpcm : {false, true}) {
        SCOPED_TRACE(adpcm ? "ADPCM" : "plain");
        stream.stop_audio();
        played.clear();
        stored.clear();
        make_frames({1470, 1000, 800}, adpcm);
        stream.begin_audio_at(&slots[0]);
        ASSERT_EQ(stream.buffer_owner(1), &slots[1]);

        // Were the block decoded or copied again, this would reach the buffer.
        std::fill(stored[1].begin() + 4, stored[1].end(), uint8_t{0x11});
        sim.kit.clear_logs();
        stream.on_audio_done(0);

        const auto continues = calls_of(SimSampleCall::CONTINUE);
        ASSERT_EQ(continues.size(), 1u);
        EXPECT_EQ(continues[0].data, stream.sound_buffer(1));
        EXPECT_EQ(continues[0].length, 1000u);
        EXPECT_EQ(buffer(1, 1000), played[1]);
        EXPECT_EQ(playback.playing_slot(), &slots[1]);
        EXPECT_EQ(playback.sound_state(), SoundState::SOUND_ADVANCED);
        // Buffer 0 still belongs to frame 0, which the engine has not freed: no look-ahead.
        EXPECT_EQ(stream.buffer_owner(0), &slots[0]);
    }
}

TEST_F(StreamTest, AFreedSlotsBufferTakesTheNextBlock) {
    make_frames({1470, 1000, 800});
    stream.begin_audio_at(&slots[0]);
    stream.on_audio_done(0);  // frame 1 plays from buffer 1
    stream.slot_freed(&slots[0]);
    EXPECT_EQ(stream.buffer_owner(0), nullptr);
    EXPECT_EQ(stream.buffer_owner(1), &slots[1]);

    sim.kit.clear_logs();
    stream.on_audio_done(0);  // frame 2 was not prepared: it is filled into buffer 0 now
    const auto continues = calls_of(SimSampleCall::CONTINUE);
    ASSERT_EQ(continues.size(), 1u);
    EXPECT_EQ(continues[0].data, stream.sound_buffer(0));
    EXPECT_EQ(continues[0].length, 800u);
    EXPECT_EQ(buffer(0, 800), played[2]);
    EXPECT_EQ(playback.playing_slot(), &slots[2]);
}

TEST_F(StreamTest, ACompletionWithNoNextFrameStarvesAndKeepsThePlayingFrame) {
    make_frames({1470});
    stream.begin_audio_at(&slots[0]);
    sim.kit.clear_logs();

    stream.on_audio_done(0);
    EXPECT_EQ(playback.sound_state(), SoundState::SOUND_STARVED);
    EXPECT_EQ(playback.playing_slot(), &slots[0]);
    EXPECT_TRUE(sim.kit.sample_calls().empty());
    // The sample is kept, so the engine's restart continues it.
    EXPECT_TRUE(stream.sample_playing());
}

TEST_F(StreamTest, CompletionsWhileDisarmedOrWithAnEventCodeChangeNothing) {
    struct Case {
        const char* what;
        bool stop_first;
        uint32_t event_code;
    };
    const Case cases[] = {{"after stop_audio", true, 0}, {"event code 1", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        slots.clear();
        played.clear();
        stored.clear();
        make_frames({1470, 1000, 800});
        stream.begin_audio_at(&slots[0]);
        if (c.stop_first) {
            stream.stop_audio();
        }
        playback.forget_sound_event();
        const auto owner0 = stream.buffer_owner(0);
        const auto owner1 = stream.buffer_owner(1);
        const size_t kit_calls = sim.kit.sample_calls().size();

        stream.on_audio_done(c.event_code);
        EXPECT_EQ(playback.playing_slot(), &slots[0]);
        EXPECT_EQ(playback.sound_state(), SoundState::SOUND_IDLE);
        EXPECT_EQ(stream.buffer_owner(0), owner0);
        EXPECT_EQ(stream.buffer_owner(1), owner1);
        EXPECT_EQ(sim.kit.sample_calls().size(), kit_calls);
        stream.stop_audio();
    }
}

TEST_F(StreamTest, StopAudioSilencesTheSampleAndForgetsTheOwners) {
    make_frames({1470, 1000});
    stream.begin_audio_at(&slots[0]);
    sim.kit.clear_logs();

    stream.stop_audio();
    EXPECT_FALSE(stream.audio_armed());
    EXPECT_FALSE(stream.sample_playing());
    EXPECT_EQ(stream.buffer_owner(0), nullptr);
    EXPECT_EQ(stream.buffer_owner(1), nullptr);
    ASSERT_EQ(sim.kit.sample_calls().size(), 1u);
    EXPECT_EQ(sim.kit.sample_calls()[0].kind, SimSampleCall::STOP);
    EXPECT_EQ(sim.kit.sample_calls()[0].sample, 0);
    EXPECT_EQ(sim.kit.samples_in_use(), 0);
}

TEST_F(StreamTest, NoFreeSampleMeansNothingPlaysAndStopThenOnlyDisarms) {
    make_frames({1470, 1000});
    sim.kit.faults().samples_busy = true;
    stream.begin_audio_at(&slots[0]);
    EXPECT_FALSE(stream.sample_playing());
    EXPECT_EQ(stream.buffer_owner(0), &slots[0]);

    sim.kit.clear_logs();
    stream.stop_audio();
    EXPECT_FALSE(stream.audio_armed());
    EXPECT_TRUE(sim.kit.sample_calls().empty());
    // With nothing playing the owners stay as they were.
    EXPECT_EQ(stream.buffer_owner(0), &slots[0]);
    EXPECT_EQ(stream.buffer_owner(1), &slots[1]);

    // The next hand-over tries to start a sample again, and plays the block already prepared.
    sim.kit.faults().samples_busy = false;
    stream.reset_audio_state();
    stream.start_frame_audio(&slots[0]);
    EXPECT_TRUE(stream.sample_playing());
    ASSERT_EQ(calls_of(SimSampleCall::START).size(), 1u);
}

TEST_F(StreamTest, VolumeWhileSilentChangesOnlyTheRecords) {
    make_frames({1470, 1000});
    stream.set_volume(0x1234);
    EXPECT_TRUE(sim.kit.sample_calls().empty());
    EXPECT_EQ(uint32_t{stream.sample_record(0).volume}, 0x1234u);
    EXPECT_EQ(uint32_t{stream.sample_record(1).volume}, 0x1234u);

    // The next block starts at it, and a playing sample takes a change at once.
    stream.begin_audio_at(&slots[0]);
    EXPECT_EQ(calls_of(SimSampleCall::START).at(0).volume, 0x1234u);
    sim.clock.advance(NANOS_PER_SECOND / 100);
    stream.set_volume(0x9999);
    const auto volumes = calls_of(SimSampleCall::VOLUME);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].volume, 0x7FFFu);
    EXPECT_EQ(volumes[0].sample, 0);
    sim.kit.play_to_now();
    const size_t heard = sim.kit.heard().size();
    ASSERT_GT(heard, 0u);
    EXPECT_EQ(sim.kit.heard_volume(0), 0x1234u);
    sim.clock.advance(NANOS_PER_SECOND / 100);
    sim.kit.play_to_now();
    EXPECT_EQ(sim.kit.heard_volume(heard), 0x7FFFu);
}

TEST_F(StreamTest, FormatWordsFollowTheSoundMode) {
    struct Case {
        uint16_t sound_mode;
        uint32_t format;
    };
    for (const Case c : {Case{1, FORMAT_BASE}, Case{2, FORMAT_MODE2}, Case{0, FORMAT_BASE}}) {
        stream.set_audio_format(MovieSound{c.sound_mode, 0, 1500});
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(uint32_t{stream.sample_record(b).format}, c.format) << c.sound_mode;
            EXPECT_EQ(uint32_t{stream.sample_record(b).word_16}, 2u);
            EXPECT_EQ(uint32_t{stream.sample_record(b).word_24}, 0xFFFFu);
            EXPECT_EQ(stream.sample_record(b).data.get<const uint8_t>(), stream.sound_buffer(b));
        }
    }
}

TEST_F(StreamTest, ANoSoundFrameHandsOverAnEmptyBlockThatStillMovesThePlayOn) {
    make_frames({0, 0});
    stream.begin_audio_at(&slots[0]);
    const auto starts = calls_of(SimSampleCall::START);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].length, 0u);

    // The device reports an empty block played at its next service tick.
    sim.clock.advance(NANOS_PER_SECOND / 120);
    EXPECT_EQ(playback.sound_state(), SoundState::SOUND_ADVANCED);
    EXPECT_EQ(playback.playing_slot(), &slots[1]);
    EXPECT_EQ(calls_of(SimSampleCall::CONTINUE).at(0).length, 0u);
}

TEST_F(StreamTest, AMovieWithoutSoundPlaysOneFrameOfSilenceAFrame) {
    make_frames({0, 0, 0});
    stream.set_audio_format(MovieSound{0, 0, 2500});  // 25 frames a second: 882 samples
    play_through();
    EXPECT_EQ(sim.kit.heard(), Samples(3 * 882, SILENT_SAMPLE));
    EXPECT_TRUE(sim.kit.underruns().empty());
}

TEST_F(StreamTest, OversizedAndShortBlocksPlayOnlyWhatTheBufferHolds) {
    // A plain block above 4000 bytes plays its first 4000.
    make_frames({5000});
    stream.begin_audio_at(&slots[0]);
    EXPECT_EQ(calls_of(SimSampleCall::START).at(0).length, SOUND_BUFFER_BYTES);
    stream.stop_audio();

    // An ADPCM block whose bytes end early plays the samples they hold, not N.
    slots.clear();
    played.clear();
    stored.clear();
    make_frames({1001}, true);
    slots[0].sound_bytes = 4 + 100;
    sim.kit.clear_logs();
    stream.begin_audio_at(&slots[0]);
    EXPECT_EQ(calls_of(SimSampleCall::START).at(0).length, 201u);
    EXPECT_EQ(buffer(0, 201), Samples(played[0].begin(), played[0].begin() + 201));
}

TEST_F(StreamTest, WhatIsHeardIsEveryPlainBlockInOrderWithoutGaps) {
    // Short, empty, full and one-sample blocks among frames of the usual length.
    make_frames({1470, 1470, 300, 0, 4000, 1470, 1, 1470});
    expect_heard_in_order();
}

TEST_F(StreamTest, WhatIsHeardIsEveryDecodedAdpcmBlockInOrderWithoutGaps) {
    make_frames({1470, 1470, 300, 0, 4000, 1470, 1, 1470}, true);
    expect_heard_in_order();
}

TEST_F(StreamTest, AStarvedChainRestartsByContinuingTheSameSample) {
    make_frames({1470, 1470});
    slots[0].next = nullptr;  // frame 1 is not queued yet
    play_through();
    ASSERT_EQ(playback.sound_state(), SoundState::SOUND_STARVED);

    // The engine queues frame 1 and restarts the sound with it.
    slots[0].next = &slots[1];
    sim.clock.advance(NANOS_PER_SECOND / 50);
    sim.kit.clear_logs();
    stream.start_frame_audio(&slots[1]);
    const auto continues = calls_of(SimSampleCall::CONTINUE);
    ASSERT_EQ(continues.size(), 1u);
    EXPECT_EQ(continues[0].sample, 0);
    EXPECT_TRUE(calls_of(SimSampleCall::START).empty());
    // The speaker was silent in between: the kit keeps it as an underrun.
    ASSERT_EQ(sim.kit.underruns().size(), 1u);
    EXPECT_EQ(sim.kit.underruns()[0].at_sample, 1470u);
}

TEST_F(StreamTest, AStreamGoingAwaySilencesItsSample) {
    make_frames({1470, 1470});
    {
        PlaybackState own_playback;
        AudioStream own(sim.kit, sim.clock, device, own_playback);
        own.set_audio_format(MovieSound{1, 0, 1500});
        own.begin_audio_at(&slots[0]);
        EXPECT_EQ(sim.kit.samples_in_use(), 1);
    }
    EXPECT_EQ(sim.kit.samples_in_use(), 0);
    sim.clock.advance(NANOS_PER_SECOND);
    EXPECT_TRUE(sim.kit.misuse().empty());
}

}  // namespace
}  // namespace qivo
