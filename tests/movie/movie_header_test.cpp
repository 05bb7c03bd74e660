// The movie header and seek index: field places, derived values, and the checks made when a
// movie is opened, in their order and with their error codes.
#include <gtest/gtest.h>

#include <functional>

#include "movie/movie_header.h"
#include "movie/reader_rig.h"
#include "support/movie_fixtures.h"

namespace qivo {
namespace {

using test::ReaderRig;

// Checks how a movie header and its seek index are read, and what follows from them. First it
// compares parse_movie_header and parse_index_entry against hand-placed little-endian bytes. Next
// it checks the values derived from a parsed header: frame count, centred layout, index entry
// count, ring block size, and which headers are refused. The MovieOpenTest cases then open whole
// files through ReaderRig, built by MovieWriter and sometimes spoiled afterwards, so that each
// stage of opening shows its own error code. small_movie gives a 16 by 8 movie of key frames, each
// with a grey palette and a pattern that varies with the frame number.
MovieWriter small_movie(uint32_t frames = 3) {
    MovieWriter writer(16, 8);
    for (uint32_t f = 0; f < frames; ++f) {
        writer.add_key_frame(test::grey_palette(),
                             test::pattern_picture(16, 8, static_cast<uint8_t>(f)));
    }
    return writer;
}

TEST(MovieHeaderTest, FieldsAreReadFromTheirLittleEndianPlacesAndNothingElseCounts) {
    std::vector<uint8_t> bytes(256, 0xA5);  // every byte the player does not read is noise
    // Writes the low byte first, so put(HEADER_WIDTH, 0x0140, 2) stores 0x40 then 0x01, and the
    // parser must read that back as 320.
    auto put = [&bytes](uint32_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    put(HEADER_WIDTH, 0x0140, 2);
    put(HEADER_HEIGHT, 0x00C8, 2);
    put(HEADER_FRAME_RATE, 0x05DC, 2);
    // The spare word is parsed like every other field, even though nothing else in these tests
    // uses it.
    put(HEADER_SPARE_WORD, 0xBEEF, 2);
    put(HEADER_SOUND_MODE, 0x0002, 2);
    put(HEADER_FIRST_FRAME, 0x01020304, 4);
    put(HEADER_LAST_FRAME, 0x05060708, 4);
    put(HEADER_DATA_RATE, 0x000249F0, 4);
    put(HEADER_ADPCM, 0x0001, 2);
    put(HEADER_INDEX_OFFSET, 0x89ABCDEF, 4);
    put(HEADER_INDEX_SIZE, 0x00000400, 4);

    const MovieHeader h = parse_movie_header(bytes.data());
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(h.frame_rate, 1500);
    EXPECT_EQ(h.spare_word, 0xBEEF);
    EXPECT_EQ(h.sound_mode, 2);
    EXPECT_EQ(h.first_frame, 0x01020304u);
    EXPECT_EQ(h.last_frame, 0x05060708u);
    EXPECT_EQ(h.data_rate, 150000u);
    EXPECT_EQ(h.adpcm, 1);
    EXPECT_EQ(h.index_offset, 0x89ABCDEFu);
    EXPECT_EQ(h.index_size, 1024u);

    // An index entry is two little-endian 32-bit words: frame 0x32 = 50, then bytes 10 27 01 00,
    // giving the record offset 0x00012710.
    const uint8_t entry[8] = {0x32, 0, 0, 0, 0x10, 0x27, 0x01, 0x00};
    const IndexEntry e = parse_index_entry(entry);
    EXPECT_EQ(e.frame_number, 50u);
    EXPECT_EQ(e.record_offset, 0x12710u);
}

TEST(MovieHeaderTest, FrameCountDependsOnlyOnTheDifferenceOfFirstAndLast) {
    struct Case {
        uint32_t first, last, count;
    };
    // The count is last - first + 1 in unsigned 32-bit arithmetic, so bad ranges wrap: 5..4 gives
    // 0, 0..0xFFFFFFFF overflows to 0, and 10..3 gives 3 - 10 + 1 = 0xFFFFFFFA.
    const Case cases[] = {
        {1, 100, 100}, {0, 99, 100}, {7, 7, 1}, {5, 4, 0}, {0, 0xFFFFFFFF, 0}, {10, 3, 0xFFFFFFFA},
    };
    for (const Case& c : cases) {
        MovieHeader h;
        h.first_frame = c.first;
        h.last_frame = c.last;
        EXPECT_EQ(header_frame_count(h), c.count) << c.first << ".." << c.last;
    }
}

TEST(MovieHeaderTest, LayoutCentresThePictureOnTheScreen) {
    struct Case {
        uint16_t width, height, block_cols, block_rows, row_skip, top, left, offset;
    };
    // The expected values fit a 320 by 200 screen of 8 by 8 blocks. row_skip is 320 - width, top
    // is (200 - height) / 2, left is (320 - width) / 2, and offset is top * 320 + left. For 160x96
    // that gives top 52, left 80 and offset 52 * 320 + 80 = 16720.
    const Case cases[] = {
        {320, 200, 40, 25, 0, 0, 0, 0},
        {160, 96, 20, 12, 160, 52, 80, 16720},
        {16, 8, 2, 1, 304, 96, 152, 30872},
        {312, 192, 39, 24, 8, 4, 4, 1284},
    };
    for (const Case& c : cases) {
        MovieHeader h;
        h.width = c.width;
        h.height = c.height;
        const PictureLayout l = header_layout(h);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.block_cols, c.block_cols) << c.width << "x" << c.height;
        EXPECT_EQ(l.block_rows, c.block_rows) << c.width << "x" << c.height;
        EXPECT_EQ(l.row_skip, c.row_skip) << c.width << "x" << c.height;
        EXPECT_EQ(l.top, c.top) << c.width << "x" << c.height;
        EXPECT_EQ(l.left, c.left) << c.width << "x" << c.height;
        EXPECT_EQ(l.offset, c.offset) << c.width << "x" << c.height;
    }
}

TEST(MovieHeaderTest, IndexCountIsWholeEntriesUpToTheHundredAndTwentyEight) {
    // The count is index_size / 8 with any remainder dropped, capped at 128: 20 bytes give 2
    // entries, 1032 bytes give 129 and are capped, and 0xFFFFFFF8 still yields 128.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {20, 2}, {1024, 128}, {1032, 128}, {0xFFFFFFF8, 128}};
    for (const auto& [size, count] : cases) {
        MovieHeader h;
        h.index_size = size;
        EXPECT_EQ(header_index_count(h), count) << size;
    }
}

TEST(MovieHeaderTest, BlockSizeIsOneFramesShareOfTheDataRate) {
    MovieHeader h;
    // The block size is data_rate * 100 / frame_rate, here 150000 * 100 / 1500 = 10000. The block
    // count is how many whole blocks fit in 131072 bytes: 13, with 1072 left over.
    h.data_rate = 150000;
    h.frame_rate = 1500;
    EXPECT_EQ(ring_geometry(h).block_size, 10000);
    EXPECT_EQ(ring_geometry(h).block_count, 13);
    h.data_rate = 44000000;  // the product is kept to 32 bits: 4400000000 - 2^32
    // 44000000 * 100 = 4400000000 wraps to 105032704, so the expected quotient is 105032704 / 1500
    // = 70021.
    EXPECT_EQ(block_size_quotient(h), (4400000000u - 4294967296u) / 1500u);
}

TEST(MovieHeaderTest, RefusesPicturesAndRatesTheRingCannotUse) {
    struct Case {
        uint16_t width, height;
        uint32_t first, last, data_rate;
        uint16_t frame_rate;
        bool refused;
    };
    // The rate cases mark the block limits. A data rate of 30 gives blocks of 2 bytes, so 131072 /
    // 2 = 65536 blocks, one more than a 16-bit count holds, and it is refused; 3-byte blocks give
    // 43690 and pass. A rate of 983039 gives 98303900 / 1500 = 65535 bytes and passes, while
    // 983040 gives 65536 and is refused.
    const Case cases[] = {
        {320, 200, 0, 9, 150000, 1500, false}, {8, 8, 0, 0, 150000, 1500, false},
        {0, 200, 0, 9, 150000, 1500, true},    // no width
        {320, 0, 0, 9, 150000, 1500, true},    // no height
        {12, 8, 0, 9, 150000, 1500, true},     // not whole blocks
        {16, 100, 0, 9, 150000, 1500, true},   // 100 lines are 12.5 blocks
        {328, 200, 0, 9, 150000, 1500, true},  // wider than the screen
        {320, 208, 0, 9, 150000, 1500, true},  // taller than the screen
        {16, 8, 5, 4, 150000, 1500, true},     // frame_count 0
        {16, 8, 0, 9, 150000, 0, true},        // no frame rate
        {16, 8, 0, 9, 0, 1500, true},          // block size 0
        {16, 8, 0, 9, 30, 1500, true},         // block size 2: 65536 blocks
        {16, 8, 0, 9, 45, 1500, false},        // block size 3
        {16, 8, 0, 9, 982500, 1500, false},    // block size 65500
        {16, 8, 0, 9, 983040, 1500, true},     // block size 65536
        {16, 8, 0, 9, 983039, 1500, false},    // block size 65535
    };
    for (const Case& c : cases) {
        MovieHeader h;
        h.width = c.width;
        h.height = c.height;
        h.first_frame = c.first;
        h.last_frame = c.last;
        h.data_rate = c.data_rate;
        h.frame_rate = c.frame_rate;
        // header_refusal returns an empty string for an acceptable header and a reason otherwise;
        // the reason is printed when a case disagrees.
        EXPECT_EQ(!header_refusal(h).empty(), c.refused)
            << c.width << "x" << c.height << " frames " << c.first << ".." << c.last << " rate "
            << c.data_rate << "/" << c.frame_rate << ": " << header_refusal(h);
    }
}

TEST(MovieOpenTest, HeaderWithoutAnySignatureOpens) {
    // Only bytes 90 to 0x93 keep their written values; every other header byte becomes all zeros
    // or all ones. A successful open therefore shows that no signature is checked and that the
    // fields opening needs lie within those 58 bytes.
    for (uint8_t noise : {uint8_t{0x00}, uint8_t{0xFF}}) {
        ReaderRig rig;
        std::vector<uint8_t> bytes = small_movie().bytes();
        std::fill(bytes.begin(), bytes.begin() + 90, noise);
        std::fill(bytes.begin() + 0x94, bytes.begin() + 256, noise);
        ASSERT_TRUE(rig.open(bytes)) << rig.sim.console.err();
        EXPECT_EQ(rig.reader.frame_count(), 3u);
    }
}

TEST(MovieOpenTest, ApplyHeaderSetsCountLayoutAndTellsTheSoundFormat) {
    ReaderRig rig;
    MovieWriter writer(160, 96);
    // The header claims frames 1 to 100 though only one frame is written, because frame_count
    // comes from the header alone: 100 - 1 + 1.
    writer.set_frame_rate(1250).set_adpcm(1).set_first_frame(1).set_last_frame(100);
    writer.add_key_frame(test::grey_palette(), test::pattern_picture(160, 96), {4, 0, 0x80, 0});
    writer.set_sound_mode(2);
    ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
    EXPECT_EQ(rig.reader.frame_count(), 100u);
    EXPECT_EQ(rig.reader.layout().offset, 16720);
    EXPECT_EQ(rig.reader.layout().block_cols, 20);
    // Opening reports the sound format to the listener exactly once, carrying the header's sound
    // mode, ADPCM flag and frame rate.
    ASSERT_EQ(rig.listener.formats.size(), 1u);
    EXPECT_EQ(rig.listener.formats[0].sound_mode, 2);
    EXPECT_EQ(rig.listener.formats[0].adpcm, 1);
    EXPECT_EQ(rig.listener.formats[0].frame_rate, 1250);
    // A fresh open starts at frame 0, index entry 0 and list position 0.
    EXPECT_EQ(rig.reader.playback().current_frame(), 0u);
    EXPECT_EQ(rig.reader.index_pos(), 0);
    EXPECT_EQ(rig.reader.list_index(), 0);
}

TEST(MovieOpenTest, RefusalsCarryTheirCodesInTheCheckingOrder) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::function<void(MovieWriter&)> spoil_writer;
        std::function<void(Bytes&)> spoil_bytes;
        ErrorCode code;
    };
    const auto as_written = [](Bytes&) {};
    const auto no_change = [](MovieWriter&) {};
    // The order of checks is: read a full 256-byte header, validate it, require a non-zero index
    // offset and at least one whole entry, then read the index. A failure in the first two gives
    // ERR_VIDEO_READ, in the third ERR_INDEX_MISSING, and in the fourth ERR_INDEX_READ.
    const Case cases[] = {
        {"header cut short", no_change, [](Bytes& b) { b.resize(255); }, ERR_VIDEO_READ},
        {"empty file", no_change, [](Bytes& b) { b.clear(); }, ERR_VIDEO_READ},
        {"width not whole blocks", [](MovieWriter& w) { w.patch_header_u16(HEADER_WIDTH, 20); },
         as_written, ERR_VIDEO_READ},
        {"no frames", [](MovieWriter& w) { w.set_first_frame(3).set_last_frame(2); }, as_written,
         ERR_VIDEO_READ},
        {"block size 0", [](MovieWriter& w) { w.set_data_rate(0); }, as_written, ERR_VIDEO_READ},
        // The index is there, but the header does not say where.
        {"index offset 0", [](MovieWriter& w) { w.set_index_offset(0); }, as_written,
         ERR_INDEX_MISSING},
        {"index of no whole entry", [](MovieWriter& w) { w.set_index_size(7); }, as_written,
         ERR_INDEX_MISSING},
        // A header check fails before the index is looked at.
        {"no height and no index",
         [](MovieWriter& w) { w.set_index_offset(0).patch_header_u16(HEADER_HEIGHT, 0); },
         as_written, ERR_VIDEO_READ},
        {"index past the end of the file", [](MovieWriter& w) { w.set_index_offset(1u << 30); },
         as_written, ERR_INDEX_READ},
        {"index longer than the file", [](MovieWriter& w) { w.set_index_size(32); }, as_written,
         ERR_INDEX_READ},
        {"index cut short", no_change, [](Bytes& b) { b.pop_back(); }, ERR_INDEX_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderRig rig;
        MovieWriter writer = small_movie();
        // Writer changes are made before the bytes are taken, so header patches are part of the
        // file, and byte changes then act on that result.
        c.spoil_writer(writer);
        Bytes bytes = writer.bytes();
        c.spoil_bytes(bytes);
        EXPECT_FALSE(rig.open(bytes));
        EXPECT_EQ(rig.errors.code(), c.code) << rig.sim.console.err();
        // A refused open leaves nothing queued, whichever check refused it.
        EXPECT_EQ(rig.reader.queue_head(), nullptr);
        // One line on standard error names the file and the reason.
        EXPECT_NE(rig.sim.console.err().find("TEST.QVO"), std::string::npos);
    }
}

TEST(MovieOpenTest, MissingFileAndEmptyListFailToOpen) {
    {
        ReaderRig rig;
        // A list entry naming a file that does not exist fails at open with the open-error text,
        // and the missing name goes to standard error.
        rig.list.set_single_movie("NOWHERE.QVO");
        EXPECT_FALSE(rig.reader.open_movie(0));
        EXPECT_EQ(rig.error(), "open error video");
        EXPECT_NE(rig.sim.console.err().find("NOWHERE.QVO"), std::string::npos);
    }
    {
        ReaderRig rig;
        // A list holding only a comment reads successfully but has no entries, so opening entry 0
        // fails with ERR_VIDEO_OPEN and leaves no file open.
        rig.sim.put_file("EMPTY.LST", std::string("# nothing\n"));
        ASSERT_TRUE(rig.list.read_play_list("EMPTY.LST"));
        ASSERT_EQ(rig.list.list_last(), -1);
        EXPECT_FALSE(rig.reader.open_movie(0));
        EXPECT_EQ(rig.errors.code(), ERR_VIDEO_OPEN);
        EXPECT_EQ(rig.sim.files.open_files(), 0);
    }
    {
        ReaderRig rig;
        // With every read failing, even the header read fails, which gives the read-error text.
        rig.sim.files.faults().fail_reads = true;
        EXPECT_FALSE(rig.open(small_movie()));
        EXPECT_EQ(rig.error(), "read error video");
    }
}

TEST(MovieOpenTest, SeekIndexKeepsWholeEntriesAndAtMostTheFirst128) {
    {
        ReaderRig rig;
        MovieWriter writer = small_movie(3);
        writer.set_index_size(20);  // three entries written, two and a half announced
        ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
        // 20 / 8 = 2 whole entries are kept and the half entry is dropped. Entry 1 is frame 1
        // because each frame of small_movie is a key frame.
        ASSERT_EQ(rig.reader.index_count(), 2);
        EXPECT_EQ(rig.reader.index()[1].frame_number, 1u);
        EXPECT_EQ(rig.reader.index()[1].record_offset, writer.record_offset(1));
    }
    {
        ReaderRig rig;
        MovieWriter writer = small_movie(200);  // every frame a key frame: 200 entries
        ASSERT_TRUE(rig.open(writer)) << rig.sim.console.err();
        // Only the first 128 entries are kept, so entry 127 is frame 127.
        ASSERT_EQ(rig.reader.index_count(), 128);
        EXPECT_EQ(rig.reader.index()[127].frame_number, 127u);
        EXPECT_EQ(rig.reader.index()[127].record_offset, writer.record_offset(127));
    }
    {
        // Entries beyond the 128 are never read, so a file that ends inside them still opens.
        ReaderRig rig;
        MovieWriter writer = small_movie(3);
        // The header announces 1000 entries though three are written. The 1024 - 24 = 1000 zero
        // bytes of padding make the file hold exactly 128 entries' worth of index.
        writer.set_index_size(8 * 1000);
        std::vector<uint8_t> bytes = writer.bytes();
        bytes.resize(bytes.size() + 1024 - 3 * 8, 0);
        EXPECT_TRUE(rig.open(bytes)) << rig.sim.console.err();
        EXPECT_EQ(rig.reader.index_count(), 128);
    }
}

TEST(MovieOpenTest, OpeningTheNextMovieReplacesEverythingAndClosesTheLast) {
    ReaderRig rig;
    rig.sim.put_file("A.QVO", small_movie(5).bytes());
    MovieWriter second(320, 200);
    second.add_key_frame(test::grey_palette(), test::pattern_picture(320, 200));
    second.add_block_frame({1, 2, 3});
    rig.sim.put_file("B.QVO", second.bytes());
    rig.sim.put_file("AB.LST", std::string("A.QVO\nB.QVO\n"));
    ASSERT_TRUE(rig.list.read_play_list("AB.LST"));

    ASSERT_TRUE(rig.reader.open_movie(0));
    rig.reader.read_next_frame();
    // Opening A queued frame 0, and the one read queued frame 1.
    EXPECT_EQ(rig.queue().size(), 2u);
    // Opening B must drop A's queued frames, replace everything taken from A's header, and close
    // A's file.
    ASSERT_TRUE(rig.reader.open_movie(1)) << rig.sim.console.err();
    EXPECT_EQ(rig.reader.list_index(), 1);
    EXPECT_EQ(rig.reader.frame_count(), 2u);
    EXPECT_EQ(rig.reader.layout().width, 320);
    // B's only index entry is its key frame; the block frame adds none.
    EXPECT_EQ(rig.reader.index_count(), 1);
    ASSERT_EQ(rig.queue().size(), 1u);
    test::expect_slot_is_frame(*rig.reader.queue_head(), second);
    // Only B's file is still open, so A's was closed when B was opened.
    EXPECT_EQ(rig.sim.files.open_files(), 1);
    rig.reader.close_movie_file();
    EXPECT_EQ(rig.sim.files.open_files(), 0);
}

}  // namespace
}  // namespace qivo
