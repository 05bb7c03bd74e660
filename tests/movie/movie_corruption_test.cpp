// Damaged movies: files cut short anywhere, record lengths that lie, records the ring cannot
// hold, index entries that point nowhere, reads that fail midway. Each ends with the player's
// error text or at the last whole record, and never waits for ever.
#include <gtest/gtest.h>

#include "movie/reader_rig.h"
#include "support/movie_fixtures.h"

namespace qivo {
namespace {

using test::ReaderRig;

// Forty frames with sound, key frames among them, of varied sizes; the seek index lies inside
// the header so that cutting the file anywhere past the header keeps it.
MovieWriter damaged_base() {
    // Key frames fall on 0, 9, 18, 27 and 36, the same frames the index names; block frames get
    // pictures of 50 + 37f bytes, and block frames whose number is a multiple of 4 carry no sound,
    // so record sizes vary from one record to the next.
    MovieWriter writer(64, 32);
    writer.set_sound_mode(1).set_block_size(1500);
    for (uint32_t f = 0; f < 40; ++f) {
        const auto seed = static_cast<uint8_t>(f);
        if (f % 9 == 0) {
            writer.add_key_frame(test::grey_palette(), test::pattern_picture(64, 32, seed),
                                 test::sample_ramp(300 + f * 7, seed));
        } else {
            writer.add_block_frame(
                test::pattern_picture(static_cast<uint16_t>(50 + f * 37), 1, seed),
                test::sample_ramp(f % 4 == 0 ? 0 : 400 + f, seed));
        }
    }
    writer.index_frames({0, 9, 18, 27, 36}).index_in_header();
    return writer;
}

// The number of records lying wholly in the first `size` bytes of the file.
uint32_t whole_records(const MovieWriter& writer, size_t size) {
    // Stops at the first record that runs past size; because records lie in order, that gives the
    // count of whole records.
    uint32_t count = 0;
    while (count < writer.frame_total() &&
           writer.record_offset(count) + writer.record_length(count) <= size) {
        ++count;
    }
    return count;
}

TEST(DamagedMovieTest, FileCutAnywhereEndsAfterItsLastWholeRecord) {
    const MovieWriter writer = damaged_base();
    const std::vector<uint8_t> full = writer.bytes();
    std::vector<size_t> cuts;
    // Every 13 bytes through the header and the first records, then every 211, plus each record's
    // end and the bytes around it, where an off-by-one in the reader would show.
    for (size_t cut = 0; cut < full.size(); cut += cut < 300 ? 13 : 211) {
        cuts.push_back(cut);
    }
    for (uint32_t f = 0; f < writer.frame_total(); ++f) {
        const size_t end = writer.record_offset(f) + writer.record_length(f);
        cuts.insert(cuts.end(), {end - 1, end, end + 1, end + 4});
    }
    for (size_t cut : cuts) {
        if (cut > full.size()) {
            continue;
        }
        SCOPED_TRACE("file cut to " + std::to_string(cut) + " bytes");
        ReaderRig rig;
        const bool opened = rig.open(std::vector<uint8_t>(full.begin(), full.begin() + cut));
        const uint32_t whole = whole_records(writer, cut);
        // Not even the first record is whole, and the reader refuses a movie when it cannot read a
        // first record from it.
        if (whole == 0) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(rig.error(), "read error video");
            continue;
        }
        ASSERT_TRUE(opened) << rig.sim.console.err();
        const test::Consumed consumed = test::consume_movie(rig, writer, 4, 20000);
        EXPECT_TRUE(rig.errors.ok()) << rig.sim.console.err();
        EXPECT_TRUE(consumed.finished);
        EXPECT_EQ(consumed.frames.size(), whole);
        EXPECT_EQ(rig.reader.frame_count(), whole);
        // Only a movie that was cut short says where it ended; a cut at or past the last record's
        // end plays all forty frames.
        if (whole < writer.frame_total()) {
            EXPECT_NE(rig.sim.console.err().find("ends after"), std::string::npos);
        }
    }
}

TEST(DamagedMovieTest, CutFileWithItsIndexAtTheEndFailsToOpen) {
    // An index after the records: any cut loses part of it.
    MovieWriter trailing(16, 8);
    for (uint32_t f = 0; f < 10; ++f) {
        trailing.add_filler_frame(500 + f * 100);
    }
    const std::vector<uint8_t> bytes = trailing.bytes();
    // Every cut is shorter than the file, so the index after the records always loses part of
    // itself; below 256 bytes the header is incomplete too.
    for (size_t cut = 0; cut < bytes.size(); cut += 97) {
        ReaderRig rig;
        EXPECT_FALSE(rig.open(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
        EXPECT_EQ(rig.errors.code(), cut < 256 ? ERR_VIDEO_READ : ERR_INDEX_READ) << cut;
    }
}

TEST(DamagedMovieTest, LyingRecordLengthsAreRefusedOrEndTheMovie) {
    enum class Outcome { REFUSED, ENDS_THERE, ANY };
    struct Case {
        const char* what;
        uint32_t frame;
        int64_t length;  // >= 0: as given; < 0: the true length plus this amount + 1000000
        Outcome outcome;
    };
    // A sentinel: negative lengths are offsets from the record's true length, so TRUE_LENGTH +
    // 5000 means 5000 bytes longer and TRUE_LENGTH - 1 means one byte shorter.
    const int64_t TRUE_LENGTH = -1000000;
    const Case cases[] = {
        {"length 0", 0, 0, Outcome::REFUSED},
        {"length 0 later", 20, 0, Outcome::REFUSED},
        {"below the fixed fields", 5, 6, Outcome::REFUSED},
        {"only the fixed fields, sound block left out", 1, 7, Outcome::REFUSED},
        {"key frame without room for its palette", 9, 500, Outcome::REFUSED},
        {"all ones", 12, 0xFFFFFFFF, Outcome::REFUSED},
        {"above the longest record", 3, 7 + 65535 + 768 + 65536, Outcome::REFUSED},
        {"past the end of the file", 39, TRUE_LENGTH + 5000, Outcome::ENDS_THERE},
        {"past the end, mid movie", 30, 120000, Outcome::ENDS_THERE},
        {"one byte short", 10, TRUE_LENGTH - 1, Outcome::ANY},
        {"one byte long", 10, TRUE_LENGTH + 1, Outcome::ANY},
        {"one byte short at the end", 39, TRUE_LENGTH - 1, Outcome::ANY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovieWriter writer = damaged_base();
        const int64_t length =
            c.length >= 0 ? c.length : writer.record_length(c.frame) + (c.length - TRUE_LENGTH);
        writer.frame(c.frame).length = static_cast<uint32_t>(length);
        ReaderRig rig;
        const bool opened = rig.open(writer);
        // The first record is read while opening, so a lie in it makes the open itself fail.
        if (c.frame == 0) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(rig.error(), "read error video");
            continue;
        }
        ASSERT_TRUE(opened) << rig.sim.console.err();
        const test::Consumed consumed = test::consume_movie(rig, writer, 3, 20000, c.frame);
        // Reaching the step limit would mean the reader kept waiting on the lying record.
        EXPECT_LT(consumed.steps, 20000u) << "reading never ended";
        // Every frame before the damaged one arrived intact and in order.
        ASSERT_GE(consumed.frames.size(), c.frame);
        for (uint32_t f = 0; f < c.frame; ++f) {
            EXPECT_EQ(consumed.frames[f], f);
        }
        switch (c.outcome) {
            case Outcome::REFUSED:
                EXPECT_EQ(rig.error(), "read error video");
                EXPECT_EQ(consumed.frames.size(), c.frame);
                EXPECT_NE(rig.sim.console.err().find("frame " + std::to_string(c.frame)),
                          std::string::npos)
                    << rig.sim.console.err();
                break;
            case Outcome::ENDS_THERE:
                EXPECT_TRUE(rig.errors.ok()) << rig.sim.console.err();
                EXPECT_TRUE(consumed.finished);
                EXPECT_EQ(rig.reader.frame_count(), c.frame);
                EXPECT_EQ(consumed.frames.size(), c.frame);
                break;
            case Outcome::ANY:
                // An off-by-one length moves where the next record is looked for; that record may
                // still parse or be refused, but earlier frames must arrive and the reading must
                // end.
                EXPECT_TRUE(consumed.finished || rig.errors.code() == ERR_VIDEO_READ);
                break;
        }
    }
}

TEST(DamagedMovieTest, PictureAboveSixtyFourKilobytesIsRefused) {
    MovieWriter writer(320, 200);
    writer.set_sound_mode(1).set_block_size(8000);
    // Frames 1 and 3 carry pictures of 65535 and 65536 bytes; 65535 is the largest a picture may
    // be, so only frame 3 is refused, after frames 0 to 2 were delivered.
    writer.add_block_frame(std::vector<uint8_t>(100, 1), test::sample_ramp(100));
    writer.add_block_frame(std::vector<uint8_t>(65535, 2), test::sample_ramp(100));
    writer.add_block_frame(std::vector<uint8_t>(100, 3), test::sample_ramp(100));
    writer.add_block_frame(std::vector<uint8_t>(65536, 4), test::sample_ramp(100));
    ReaderRig rig;
    ASSERT_TRUE(rig.open(writer));
    const test::Consumed consumed = test::consume_movie(rig, writer, 2, 1000);
    EXPECT_EQ(consumed.frames, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(rig.error(), "read error video");
    EXPECT_NE(rig.sim.console.err().find("above 65535"), std::string::npos)
        << rig.sim.console.err();
}

TEST(DamagedMovieTest, RecordsTheRingCanNeverHoldAreRefused) {
    {
        // The first record is longer than the whole ring of 2 blocks of 50000 bytes.
        MovieWriter writer(320, 200);
        writer.set_sound_mode(1).set_block_size(50000);
        // 7 + 40000 + 768 + 65000 = 105775 bytes in one record, more than the 100000 that two
        // blocks hold, so the open fails at once.
        writer.add_key_frame(test::grey_palette(), std::vector<uint8_t>(65000, 7),
                             std::vector<uint8_t>(40000, 0x80));
        writer.add_block_frame({1});
        ReaderRig rig;
        EXPECT_FALSE(rig.open(writer));
        EXPECT_EQ(rig.error(), "read error video");
        EXPECT_NE(rig.sim.console.err().find("does not fit"), std::string::npos);
    }
    {
        // Each record fits, but not beside the frame on the screen: once that is the only one
        // queued and the ring is full, nothing can ever make room.
        MovieWriter writer(320, 200);
        // No sound this time, so each record is 5 + 768 + 64000 = 64773 bytes.
        writer.set_block_size(40000);
        for (int f = 0; f < 6; ++f) {
            writer.add_key_frame(test::grey_palette(), std::vector<uint8_t>(64000, 9));
        }
        ReaderRig rig;
        ASSERT_TRUE(rig.open(writer));
        const test::Consumed consumed = test::consume_movie(rig, writer, 2, 1000);
        // Fewer than 1000 steps: the reader must notice that it can never make room and stop with
        // an error instead of waiting.
        EXPECT_LT(consumed.steps, 1000u);
        EXPECT_EQ(rig.error(), "read error video");
        EXPECT_NE(rig.sim.console.err().find("does not fit"), std::string::npos);
    }
}

TEST(DamagedMovieTest, SeekToAnEntryPastTheEndFails) {
    struct Case {
        const char* what;
        IndexEntry entry;
    };
    // 1 << 24 is 16777216, far past the file; frame 400 points at the first record's offset 256
    // but names a frame past the forty the movie has.
    for (const Case& c : {Case{"record past the end of the file", {5, 1u << 24}},
                          Case{"frame past the frame count", {400, 256}}}) {
        SCOPED_TRACE(c.what);
        MovieWriter writer = damaged_base();
        // The index is rebuilt with frame 0 only, so the spoiled entry is entry 1, and entry 0
        // shows that seeking itself still works.
        writer.index_frames({0}).add_index_entry(c.entry.frame_number, c.entry.record_offset);
        ReaderRig rig;
        ASSERT_TRUE(rig.open(writer));
        EXPECT_TRUE(rig.reader.seek_to_index_entry(0));
        EXPECT_FALSE(rig.reader.seek_to_index_entry(1));
        EXPECT_EQ(rig.error(), "read error video");
        // A failed seek leaves nothing queued, so no frame from before it can be shown.
        EXPECT_EQ(rig.reader.queue_head(), nullptr);
    }
}

TEST(DamagedMovieTest, ReadsThatStopDeliveringEndTheMovieAtTheLastWholeRecord) {
    const MovieWriter writer = damaged_base();
    for (int64_t budget : {0, 1, 999, 1500, 7777, 20000}) {
        SCOPED_TRACE("reads deliver " + std::to_string(budget) + " bytes after opening");
        ReaderRig rig;
        ASSERT_TRUE(rig.open(writer));
        // Until the ring wraps, fill_block counts every 1500-byte block read after the 256-byte
        // header, which read_so_far relies on.
        ASSERT_GT(rig.reader.ring().fill_block(), 0);  // the ring has not wrapped yet
        const uint64_t read_so_far = 256u + uint64_t{rig.reader.ring().fill_block()} * 1500u;
        rig.sim.files.faults().read_budget = budget;
        const test::Consumed consumed = test::consume_movie(rig, writer, 3, 20000);
        EXPECT_TRUE(rig.errors.ok()) << rig.sim.console.err();
        EXPECT_TRUE(consumed.finished);
        // For example, two blocks read on opening give 256 + 3000 = 3256 bytes; with a budget of
        // 999 the reader ends after the records lying wholly in the first 4255 bytes.
        const uint32_t whole = whole_records(writer, read_so_far + static_cast<uint64_t>(budget));
        EXPECT_EQ(consumed.frames.size(), whole);
        EXPECT_EQ(rig.reader.frame_count(), consumed.frames.size());
    }
}

}  // namespace
}  // namespace qivo
