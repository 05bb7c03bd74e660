// The read-ahead ring and the frame queue: block geometry, when a record becomes available,
// pieces across the ring's end, the slots, releasing, seeking, and whole movies read through.
#include <gtest/gtest.h>

#include "movie/reader_rig.h"
#include "support/movie_fixtures.h"

namespace qivo {
namespace {

using test::read_until_queued;
using test::ReaderRig;

// A movie of records of the given lengths, without sound, none of them a key frame, read in
// blocks of `block_size` bytes.
MovieWriter filler_movie(std::initializer_list<uint32_t> lengths, uint16_t block_size = 10000) {
    // Drives the movie reader through ReaderRig over movies built by MovieWriter to pin down the
    // read-ahead ring. The ring is cut into whole blocks, and a record joins the frame queue, in
    // one of 50 slots, only once the block past its end has been read. When a piece of a record
    // runs to or across the ring's end, it is copied into a margin just before ring_start so that
    // it lies in one run. Releasing queued slots moves keep_block, which limits how far reading
    // may refill, while seeking and clearing empty the queue. The last test reads long random
    // movies through many laps.
    MovieWriter writer(16, 8);
    writer.set_block_size(block_size);
    for (uint32_t length : lengths) {
        writer.add_filler_frame(length);
    }
    return writer;
}

// Like filler_movie, but with count records that all have the same length.
MovieWriter repeated_movie(uint32_t count, uint32_t length, uint16_t block_size = 10000) {
    MovieWriter writer(16, 8);
    writer.set_block_size(block_size);
    for (uint32_t f = 0; f < count; ++f) {
        writer.add_filler_frame(length);
    }
    return writer;
}

TEST(ReadRingTest, BlocksAreOneFramesShareAndTheRingKeepsWholeBlocks) {
    ReaderRig rig;
    MovieWriter writer = repeated_movie(3, 1000);
    // 150000 * 100 / 1500 gives 10000-byte blocks, and 13 of them fit.
    writer.set_data_rate(150000).set_frame_rate(1500);
    ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
    EXPECT_EQ(rig.reader.ring().block_size(), 10000);
    EXPECT_EQ(rig.reader.ring().block_count(), 13);
    EXPECT_EQ(rig.reader.ring().ring_end() - rig.reader.ring().ring_start(),
              130000);  // 1072 bytes unused
    EXPECT_EQ(rig.reader.ring().keep_block(), 0);
    // Open has taken the first 1000-byte record, so reading stands at its end.
    EXPECT_EQ(rig.reader.ring().read_pos(), rig.reader.ring().ring_start() + 1000);
}

TEST(ReadRingTest, RecordIsQueuedOnlyOnceTheBlockPastItHasBeenRead) {
    // open_movie reads block 0, then each read_next_frame reads one more block before it looks
    // at the record: a record ending in block b is queued once blocks 0 to b are read.
    const std::pair<uint32_t, uint16_t> cases[] = {{9999, 2},  {10000, 2}, {19999, 2},
                                                   {20000, 3}, {29999, 3}, {30000, 4}};
    // 9999 and 10000 both have their last byte in block 0, so both wait for block 1. 20000 ends in
    // block 1 and waits for block 2.
    for (const auto& [length, fill_after_open] : cases) {
        ReaderRig rig;
        ASSERT_TRUE(rig.open(filler_movie({length, 100}))) << rig.sim.console.err();
        EXPECT_EQ(rig.reader.ring().fill_block(), fill_after_open) << "record of " << length;
        ASSERT_NE(rig.reader.queue_head(), nullptr);
        // A record with no sound and no palette has a 4-byte length word and a flags byte before
        // its picture, so the picture is length - 5.
        EXPECT_EQ(rig.reader.queue_head()->picture_length, length - 5);
    }
}

TEST(ReadRingTest, PieceEndingExactlyAtRingEndIsCopiedWholeIntoTheMargin) {
    ReaderRig rig;
    MovieWriter writer = repeated_movie(15, 10000);  // record 12 ends at the ring's end
    ASSERT_TRUE(rig.open(writer));
    ASSERT_TRUE(read_until_queued(rig, 12)) << rig.sim.console.err();

    // Record 12 spans offsets 120000 to 129999, the last block. Its 9995-byte picture is copied to
    // end exactly at ring_start, and reading, taking and ring_after all wrap to ring_start.
    const FrameSlot* slot = rig.queued(12);
    const uint8_t* ring_start = rig.reader.ring().ring_start();
    EXPECT_EQ(slot->picture, ring_start - 9995);  // the whole picture, into the margin
    EXPECT_EQ(slot->ring_after, ring_start);
    EXPECT_EQ(rig.reader.ring().read_pos(), ring_start);
    EXPECT_EQ(rig.reader.ring().take_pos(), ring_start);
    test::expect_slot_is_frame(*slot, writer);

    // The next record starts at ring_start, and reading goes on from there.
    ASSERT_TRUE(read_until_queued(rig, 13)) << rig.sim.console.err();
    EXPECT_EQ(rig.queued(13)->picture, ring_start + 5);
    test::expect_slot_is_frame(*rig.queued(13), writer);
}

TEST(ReadRingTest, LengthWordAcrossRingEndIsCopiedAgainOnEveryAttempt) {
    ReaderRig rig;
    MovieWriter writer = repeated_movie(12, 10000);
    writer.add_filler_frame(9998);   // frame 12 ends 2 bytes before the ring's end
    writer.add_filler_frame(25000);  // frame 13's length word spans the ring's end
    writer.add_filler_frame(1000);
    ASSERT_TRUE(rig.open(writer));
    ASSERT_TRUE(read_until_queued(rig, 12));
    ASSERT_EQ(rig.reader.next_frame(), 13u);
    const uint8_t* ring_start = rig.reader.ring().ring_start();
    // Twelve records of 10000 bytes plus one of 9998 end at 129998. That leaves two bytes of frame
    // 13's 4-byte length word before ring_end and two at ring_start.
    EXPECT_EQ(rig.reader.ring().read_pos(), ring_start + 129998);

    // Frames 0 and 1 go: blocks up to 0 may be read again. The length word becomes available,
    // the rest of the record (to block 2) does not.
    rig.release_before(rig.queued(2));
    EXPECT_EQ(rig.reader.ring().keep_block(), 1);
    rig.reader.read_next_frame();
    EXPECT_EQ(rig.reader.next_frame(), 13u);
    // The two bytes before ring_end are copied to ring_start - 2, which joins them to the two at
    // ring_start.
    auto* margin = const_cast<uint8_t*>(ring_start) - 2;
    EXPECT_EQ(margin[0], 25000 & 0xFF);
    EXPECT_EQ(margin[1], 25000 >> 8);
    EXPECT_EQ(rig.reader.ring().read_pos(),
              ring_start + 129998);  // the record starts over next time

    // Each retry copies the two bytes again, whatever the margin holds meanwhile.
    rig.release_before(rig.queued(4));
    // At most two retries are allowed; after that frame 13 must be queued and next_frame must have
    // moved to 14.
    for (int attempt = 0; attempt < 2 && rig.reader.next_frame() == 13; ++attempt) {
        margin[0] = margin[1] = 0xEE;
        rig.reader.read_next_frame();
        EXPECT_EQ(margin[0], 25000 & 0xFF);
    }
    ASSERT_EQ(rig.reader.next_frame(), 14u);
    const FrameSlot* slot = rig.queued(13);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->picture, ring_start + 3);  // flags at ring_start + 2, picture right after
    test::expect_slot_is_frame(*slot, writer);
}

TEST(ReadRingTest, ReleasingLetsReadingRefillUpToTheBlockBeforeTheFirstByteInUse) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> lengths;
        uint32_t release_before;  // the frame that stays queued
        uint16_t keep_block;
    };
    // keep_block is one below the block holding the start of the frame left queued, and 0 when
    // that start is in block 0. Frame 1 at 25000 is in block 2, which gives 1; frames at 15000 in
    // block 1 and at 5000 in block 0 both give 0.
    const Case cases[] = {
        {"record ending in block 5", {10000, 10000, 10000, 10000, 10000, 10000, 10000}, 5, 4},
        {"record ending in block 0", {5000, 10000, 10000}, 1, 0},
        {"record ending in block 1", {15000, 10000, 10000}, 1, 0},
        {"record ending in block 2", {25000, 10000, 10000}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderRig rig;
        ASSERT_TRUE(rig.open(filler_movie(c.lengths)));
        ASSERT_TRUE(read_until_queued(rig, c.release_before));
        const size_t queued = rig.queue().size();
        const size_t freed_before = rig.listener.freed.size();
        rig.release_before(rig.queued(c.release_before));
        EXPECT_EQ(rig.reader.ring().keep_block(), c.keep_block);
        EXPECT_EQ(rig.reader.queue_head()->frame_number, c.release_before);
        // Each slot ahead of the kept frame goes to the listener's freed list: exactly
        // release_before of them.
        EXPECT_EQ(rig.listener.freed.size() - freed_before, c.release_before);
        EXPECT_EQ(rig.queue().size(), queued - c.release_before);
    }

    // Reading then fills the ring up to the kept block and stops there.
    ReaderRig rig;
    ASSERT_TRUE(rig.open(repeated_movie(40, 10000)));
    ASSERT_TRUE(read_until_queued(rig, 5));
    rig.release_before(rig.queued(5));
    for (int step = 0; step < 30; ++step) {
        rig.reader.read_next_frame();
    }
    // With keep_block at 4, reading laps the ring and stops before block 4 however often it is
    // called, without raising an error.
    EXPECT_EQ(rig.reader.ring().fill_block(), 4);
    EXPECT_TRUE(rig.errors.ok());
}

TEST(ReadRingTest, ReleasingBeforeASlotNotQueuedEmptiesTheQueue) {
    ReaderRig rig;
    MovieWriter writer = repeated_movie(12, 10000);
    writer.add_filler_frame(10000);
    ASSERT_TRUE(rig.open(writer));
    ASSERT_TRUE(read_until_queued(rig, 12));
    const size_t queued = rig.queue().size();
    // Thirteen records of 10000 end at 130000, so the last one's ring_after is ring_start.
    ASSERT_EQ(rig.queued(12)->ring_after, rig.reader.ring().ring_start());
    const size_t freed_before = rig.listener.freed.size();

    FrameSlot stranger;
    // A slot that was never queued is never met while walking the queue, so every queued slot is
    // released.
    rig.release_before(&stranger);
    EXPECT_EQ(rig.reader.queue_head(), nullptr);
    EXPECT_EQ(rig.reader.queue_tail(), nullptr);
    EXPECT_EQ(rig.listener.freed.size() - freed_before, queued);
    // The last record freed ended exactly at ring_start.
    EXPECT_EQ(rig.reader.ring().keep_block(), 0);
    for (const FrameSlot& slot : rig.reader.frame_slots()) {
        // Released slots have their picture pointer cleared.
        EXPECT_EQ(slot.picture, nullptr);
    }
}

TEST(ReadRingTest, WithFiftyFramesQueuedReadingGoesOnButQueuesNothing) {
    ReaderRig rig;
    MovieWriter writer = repeated_movie(60, 1000, 1000);
    ASSERT_TRUE(rig.open(writer));
    // Open queued frame 0 and these 49 reads queue frames 1 to 49, which fills all 50 slots.
    for (int step = 0; step < 49; ++step) {
        rig.reader.read_next_frame();
    }
    ASSERT_EQ(rig.queue().size(), 50u);
    EXPECT_EQ(rig.reader.find_free_slot(), nullptr);

    const uint16_t fill = rig.reader.ring().fill_block();
    rig.reader.read_next_frame();
    // With no free slot, a read still takes in one more block, but frame 50 is not queued and
    // next_frame stays at 50.
    EXPECT_EQ(rig.reader.ring().fill_block(), fill + 1);  // a block was read
    EXPECT_EQ(rig.queue().size(), 50u);
    EXPECT_EQ(rig.reader.next_frame(), 50u);

    // Releasing the head frees one slot, so the next read can queue frame 50 at the tail.
    rig.release_before(rig.reader.queue_head()->next);
    rig.reader.read_next_frame();
    EXPECT_EQ(rig.reader.queue_tail()->frame_number, 50u);
    test::expect_slot_is_frame(*rig.reader.queue_tail(), writer);
}

TEST(ReadRingTest, PictureBytesAreWhatTheFieldsLeaveOfTheRecord) {
    struct Case {
        uint16_t sound_mode;
        uint32_t length;
        uint16_t sound_length;
        bool key;
        uint32_t picture;
    };
    // The fields before the picture take 5 bytes, or 7 when sound_mode is non-zero. The sound
    // bytes follow, and for key frames a 768-byte palette. For example, 2000 - 7 - 300 - 768 =
    // 925, and mode 2 with length 7 leaves no picture.
    const Case cases[] = {
        {0, 1000, 0, false, 995},  {0, 1000, 0, true, 227},  {1, 1000, 300, false, 693},
        {1, 2000, 300, true, 925}, {1, 1000, 0, false, 993}, {1, 1000, 0, true, 225},
        {2, 7, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sound_mode " + std::to_string(c.sound_mode) + ", length " +
                     std::to_string(c.length) + ", sound " + std::to_string(c.sound_length) +
                     (c.key ? ", key" : ""));
        ReaderRig rig;
        MovieWriter writer(16, 8);
        writer.set_sound_mode(c.sound_mode).set_block_size(4000);
        writer.add_filler_frame(c.length, c.key ? FRAME_KEY : 0, c.sound_length);
        ASSERT_EQ(writer.record_length(0), c.length);
        ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
        const FrameSlot& slot = *rig.reader.queue_head();
        EXPECT_EQ(slot.picture_length, c.picture);
        EXPECT_EQ(slot.sound_length, c.sound_length);
        // sound_data stays null when there is no sound, and palette is set only for key frames.
        EXPECT_EQ(slot.sound_data == nullptr, c.sound_length == 0);
        EXPECT_EQ(slot.palette != nullptr, c.key);
        test::expect_slot_is_frame(slot, writer);
    }
}

TEST(ReadRingTest, AdpcmSoundLengthIsTheBlocksSampleCount) {
    ReaderRig rig;
    MovieWriter writer(16, 8);
    writer.set_adpcm(1);
    // With ADPCM the block starts with a little-endian sample count: 0x34 0x12 gives 0x1234, while
    // sound_bytes keeps the block's full 5 bytes.
    writer.add_block_frame({9}, {0x34, 0x12, 0, 0, 0xAA});
    writer.add_block_frame({9}, {0x77});  // too short to hold the count: nothing to play
    writer.add_block_frame({9}, {});
    ASSERT_TRUE(rig.open(writer));
    // Open queued frame 0, and these two reads queue frames 1 and 2.
    rig.reader.read_next_frame();
    rig.reader.read_next_frame();
    const std::vector<FrameSlot*> slots = rig.queue();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0]->sound_length, 0x1234);
    EXPECT_EQ(slots[0]->sound_bytes, 5);
    EXPECT_EQ(slots[1]->sound_length, 0);
    EXPECT_EQ(slots[1]->sound_bytes, 1);
    EXPECT_EQ(slots[2]->sound_length, 0);
    EXPECT_EQ(slots[2]->sound_data, nullptr);
}

class SeekTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t f = 0; f < 120; ++f) {
            writer.add_block_frame(test::pattern_picture(10, 10, static_cast<uint8_t>(f)));
        }
        // The index gets entries only for these three frames of the 120, which are set up before
        // each test.
        writer.index_frames({0, 50, 100});
        ASSERT_TRUE(rig.open(writer));
    }
    MovieWriter writer{16, 8};
    ReaderRig rig;
};

TEST_F(SeekTest, FindIndexEntryTakesTheLastEntryNotAfterTheCurrentFrame) {
    const std::pair<uint32_t, uint16_t> cases[] = {{0, 0},  {49, 0},  {50, 1},  {75, 1},
                                                   {99, 1}, {100, 2}, {119, 2}, {5000, 2}};
    // find_index_entry returns the frame of the last entry not after the current frame and leaves
    // index_pos on it. 75 lies between 50 and 100, so it gives entry 1; 5000 is past every entry,
    // so it gives entry 2.
    for (const auto& [current, entry] : cases) {
        rig.reader.playback().restart_at(current);
        EXPECT_EQ(rig.reader.find_index_entry(), rig.reader.index()[entry].frame_number)
            << "current frame " << current;
        EXPECT_EQ(rig.reader.index_pos(), entry) << "current frame " << current;
    }
}

TEST(FindIndexEntryTest, StopsAtTheFirstEntryAfterTheCurrentFrame) {
    ReaderRig rig;
    MovieWriter writer(16, 8);
    for (uint32_t f = 0; f < 100; ++f) {
        writer.add_block_frame({1, 2, 3});
    }
    writer.index_frames({0, 80, 50});  // out of order: the run from entry 1 breaks at 80
    ASSERT_TRUE(rig.open(writer));
    // The scan starts at entry 0 and stops at the first entry after the current frame. For 60 it
    // stops at 80 and keeps entry 0; for 90 no entry is after it, so entry 2, frame 50, wins.
    rig.reader.playback().restart_at(60);
    EXPECT_EQ(rig.reader.find_index_entry(), 0u);
    rig.reader.playback().restart_at(90);
    EXPECT_EQ(rig.reader.find_index_entry(), 50u);
    EXPECT_EQ(rig.reader.index_pos(), 2);
}

TEST_F(SeekTest, SeekQueuesTheEntrysFrameAndReadingGoesOnFromIt) {
    // One extra frame is queued first, so the seek has a queue of two to discard.
    rig.reader.read_next_frame();
    ASSERT_TRUE(rig.reader.seek_to_index_entry(2));
    // Seeking sets the current frame to the entry's frame, 100, and records the entry in
    // index_pos.
    EXPECT_EQ(rig.reader.playback().current_frame(), 100u);
    EXPECT_EQ(rig.reader.index_pos(), 2);
    ASSERT_EQ(rig.queue().size(), 1u);
    test::expect_slot_is_frame(*rig.reader.queue_head(), writer);
    EXPECT_EQ(rig.reader.queue_head()->frame_number, 100u);
    rig.reader.read_next_frame();
    test::expect_slot_is_frame(*rig.reader.queue_tail(), writer);
    EXPECT_EQ(rig.reader.queue_tail()->frame_number, 101u);

    // Restarting at a known frame does the same without touching the index position.
    ASSERT_TRUE(rig.reader.restart_reading_at(57, writer.record_offset(57)));
    EXPECT_EQ(rig.reader.index_pos(), 2);
    ASSERT_EQ(rig.queue().size(), 1u);
    EXPECT_EQ(rig.reader.queue_head()->frame_number, 57u);
    test::expect_slot_is_frame(*rig.reader.queue_head(), writer);
    EXPECT_EQ(rig.reader.next_frame(), 58u);

    // Entry 3 is one past the three entries, and asking for it gives the read-error text.
    EXPECT_FALSE(rig.reader.seek_to_index_entry(3));
    EXPECT_EQ(rig.error(), "read error video");
}

TEST(ClearFrameQueueTest, FreesEveryQueuedSlotAndLeavesTheRing) {
    ReaderRig rig;
    ASSERT_TRUE(rig.open(repeated_movie(10, 3000)));
    for (int step = 0; step < 4; ++step) {
        rig.reader.read_next_frame();
    }
    const size_t queued = rig.queue().size();
    const uint16_t fill = rig.reader.ring().fill_block();
    const size_t freed_before = rig.listener.freed.size();
    // Clearing releases every queued slot through the listener but leaves the ring's fill position
    // unchanged.
    rig.reader.clear_frame_queue();
    EXPECT_EQ(rig.reader.queue_head(), nullptr);
    EXPECT_EQ(rig.reader.queue_tail(), nullptr);
    EXPECT_EQ(rig.listener.freed.size() - freed_before, queued);
    EXPECT_EQ(rig.reader.ring().fill_block(), fill);
}

// Frames of random sizes, some with a palette, every kind of sound block, so that over a few
// hundred frames every piece of a record comes to lie across the ring's end at some point.
MovieWriter wrapping_movie(uint16_t sound_mode, uint16_t adpcm, uint32_t seed) {
    MovieWriter writer(320, 200);
    writer.set_sound_mode(sound_mode).set_adpcm(adpcm);
    uint32_t state = seed;
    // A linear congruential generator seeded by the caller, so each seed builds the same movie;
    // the low 8 bits are dropped before taking the remainder.
    auto next = [&state](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    auto bytes = [&next](size_t count) {
        std::vector<uint8_t> out(count);
        for (uint8_t& b : out) {
            b = static_cast<uint8_t>(next(256));
        }
        return out;
    };
    for (uint32_t f = 0; f < 320; ++f) {
        MovieFrame frame;
        // About one frame in five is a key frame carrying a 768-byte palette.
        frame.flags = next(5) == 0 ? FRAME_KEY : 0;
        if (frame.flags != 0) {
            frame.palette = bytes(768);
        }
        if (sound_mode != 0) {
            const uint32_t kind = next(8);
            // Kinds 0, 1 and 2 give sound blocks of 0, 1 and 2 bytes, the short cases next to the
            // ADPCM count; kinds 3 to 7 give up to 4000 bytes.
            frame.sound = bytes(kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 2 : next(4001));
        }
        // One picture in six is under 16 bytes and the rest are up to 21999, so record sizes range
        // from a few bytes to over 20000.
        frame.picture = bytes(next(6) == 0 ? next(16) : next(22000));
        writer.add_frame(std::move(frame));
    }
    return writer;
}

TEST(WholeMovieTest, EveryFrameArrivesIntactAcrossManyLapsOfTheRing) {
    struct Case {
        uint16_t sound_mode, adpcm;
        uint16_t block_size;  // 0: the writer's default, the average record
        size_t hold;
    };
    const Case cases[] = {
        {1, 0, 0, 2},   {1, 1, 0, 50},    {0, 0, 4096, 7},
        {2, 0, 777, 3}, {1, 0, 20000, 2}, {1, 1, 30011, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sound_mode " + std::to_string(c.sound_mode) + " adpcm " +
                     std::to_string(c.adpcm) + " block " + std::to_string(c.block_size) + " hold " +
                     std::to_string(c.hold));
        // The seed comes from the block size, so each case reads a different movie.
        MovieWriter writer = wrapping_movie(c.sound_mode, c.adpcm, c.block_size + 17u);
        if (c.block_size != 0) {
            writer.set_block_size(c.block_size);
        }
        ASSERT_GT(writer.record_offset(writer.frame_total()), 10u * 131072u);  // many laps
        ReaderRig rig;
        ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
        // The checks need finished to be true, each frame number to appear once and in order, and
        // more than three margin_pieces.
        const test::Consumed consumed = test::consume_movie(rig, writer, c.hold, 200000);
        EXPECT_TRUE(rig.errors.ok()) << rig.sim.console.err();
        EXPECT_TRUE(consumed.finished);
        ASSERT_EQ(consumed.frames.size(), writer.frame_total());
        for (uint32_t f = 0; f < consumed.frames.size(); ++f) {
            ASSERT_EQ(consumed.frames[f], f);
        }
        EXPECT_GT(consumed.margin_pieces, 3u);
        EXPECT_EQ(rig.reader.frame_count(), writer.frame_total());
        EXPECT_TRUE(rig.sim.console.err().empty()) << rig.sim.console.err();
    }
}

}  // namespace
}  // namespace qivo
