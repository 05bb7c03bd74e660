// The movie writer: byte-exact headers, records and index; its defaults; the broken files it
// makes on purpose; and the input it refuses.
#include "codec/movie_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/sim/sim_machine.h"
#include "support/movie_fixtures.h"

namespace qivo {
namespace {

// Reads a little-endian 32-bit field at a byte offset into the written file; u16_at does the same
// for 16-bit fields.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    return read_u32_le(bytes.data() + at);
}

uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t at) {
    return read_u16_le(bytes.data() + at);
}

TEST(MovieWriterTest, WritesHeaderRecordsAndIndexByteForByte) {
    MovieWriter writer(16, 8);
    const std::vector<uint8_t> palette = test::grey_palette();
    const std::vector<uint8_t> pixels = test::pattern_picture(16, 8);
    writer.add_key_frame(palette, pixels, {0x80, 0x81, 0x82});
    writer.add_block_frame({0xC0, 0x01});

    const std::vector<uint8_t> bytes = writer.bytes();
    // 4 length + 1 flags + 2 sound length + 3 sound + 768 palette + 128 picture (16 * 8) = 906
    // bytes. The block frame is 4+1+2+0+2 = 9 bytes, and the one 8-byte index entry brings the
    // file to 1179 bytes.
    const uint32_t key_length = 4 + 1 + 2 + 3 + 768 + 128;
    const uint32_t block_length = 4 + 1 + 2 + 0 + 2;
    ASSERT_EQ(bytes.size(), 256u + key_length + block_length + 8u);

    // Header: every field in its place, everything else 0.
    EXPECT_EQ(u16_at(bytes, HEADER_WIDTH), 16);
    EXPECT_EQ(u16_at(bytes, HEADER_HEIGHT), 8);
    // Without setters the frame rate defaults to 1500, and the sound mode becomes 1 because the
    // key frame carries sound.
    EXPECT_EQ(u16_at(bytes, HEADER_FRAME_RATE), 1500);
    EXPECT_EQ(u16_at(bytes, HEADER_SOUND_MODE), 1);  // a frame carries sound
    EXPECT_EQ(u32_at(bytes, HEADER_FIRST_FRAME), 0u);
    // The last frame is the count of frames minus one.
    EXPECT_EQ(u32_at(bytes, HEADER_LAST_FRAME), 1u);
    EXPECT_EQ(u16_at(bytes, HEADER_ADPCM), 0);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_OFFSET), 256u + key_length + block_length);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_SIZE), 8u);
    const MovieHeader header = parse_movie_header(bytes.data());
    // With no block size set, the quotient works out to half the record bytes: (906 + 9) / 2 = 457
    // after integer division.
    EXPECT_EQ(block_size_quotient(header), (key_length + block_length) / 2);
    // Spot checks at bytes that no header field covers, which must all stay 0.
    for (size_t at : {size_t{0}, size_t{0x59}, size_t{0x5E}, size_t{0x78}, size_t{0x80},
                      size_t{0x94}, size_t{0xFF}}) {
        EXPECT_EQ(bytes[at], 0) << at;
    }

    // Frame 0: length, flags, sound length and block, palette, picture.
    size_t at = 256;
    EXPECT_EQ(u32_at(bytes, at), key_length);
    EXPECT_EQ(bytes[at + 4], FRAME_KEY);
    EXPECT_EQ(u16_at(bytes, at + 5), 3);
    // Offset 263 is 256 + 7, the first byte after the length, flags and sound-length fields.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 263, bytes.begin() + 266),
              (std::vector<uint8_t>{0x80, 0x81, 0x82}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 266, bytes.begin() + 266 + 768), palette);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 266 + 768, bytes.begin() + 266 + 768 + 128),
              pixels);

    // Frame 1 keeps its two sound length bytes though it has no sound.
    at = 256 + key_length;
    EXPECT_EQ(writer.record_offset(1), at);
    EXPECT_EQ(u32_at(bytes, at), block_length);
    EXPECT_EQ(bytes[at + 4], 0);
    EXPECT_EQ(u16_at(bytes, at + 5), 0);
    EXPECT_EQ(bytes[at + 7], 0xC0);
    EXPECT_EQ(bytes[at + 8], 0x01);

    // The index: frame 0, the only key frame, at 256.
    at = 256 + key_length + block_length;
    EXPECT_EQ(u32_at(bytes, at), 0u);
    EXPECT_EQ(u32_at(bytes, at + 4), 256u);
}

TEST(MovieWriterTest, HeaderFieldsGivenAreWrittenAsGiven) {
    MovieWriter writer(320, 200);
    // The setters chain, and every value lands in the header unchanged, including ones a player
    // might not expect such as a last frame far past the frames written.
    writer.set_frame_rate(2997)
        .set_sound_mode(2)
        .set_adpcm(1)
        .set_first_frame(10)
        .set_last_frame(5000)
        .set_data_rate(123456)
        .set_spare_word(0x55AA);
    writer.add_block_frame({1});
    const MovieHeader h = parse_movie_header(writer.bytes().data());
    EXPECT_EQ(h.frame_rate, 2997);
    EXPECT_EQ(h.sound_mode, 2);
    EXPECT_EQ(h.adpcm, 1);
    EXPECT_EQ(h.first_frame, 10u);
    EXPECT_EQ(h.last_frame, 5000u);
    EXPECT_EQ(h.data_rate, 123456u);
    EXPECT_EQ(h.spare_word, 0x55AA);
    // The writer's own account of the header is what the bytes say.
    const MovieHeader told = writer.header();
    EXPECT_EQ(told.data_rate, h.data_rate);
    EXPECT_EQ(told.index_offset, h.index_offset);
}

// For every pair of frame rate and block size, including 3 and 65535, an explicit block size must
// come back unchanged through block_size_quotient.
TEST(MovieWriterTest, BlockSizeGivenGivesExactlyThatReadAheadBlock) {
    for (uint16_t frame_rate : {uint16_t{1500}, uint16_t{2997}, uint16_t{100}, uint16_t{1250}}) {
        for (uint16_t block : {uint16_t{3}, uint16_t{777}, uint16_t{10000}, uint16_t{65535}}) {
            MovieWriter writer(16, 8);
            writer.set_frame_rate(frame_rate).set_block_size(block);
            writer.add_block_frame({1});
            EXPECT_EQ(block_size_quotient(writer.header()), block)
                << "frame rate " << frame_rate << ", block " << block;
        }
    }
}

// By default the index lists the key frames, here frames 0 and 3 (f % 3 == 0).
TEST(MovieWriterTest, IndexIsKeyFramesOrTheEntriesGiven) {
    MovieWriter writer(16, 8);
    for (int f = 0; f < 6; ++f) {
        if (f % 3 == 0) {
            writer.add_key_frame(test::grey_palette(), test::pattern_picture(16, 8));
        } else {
            writer.add_block_frame({static_cast<uint8_t>(f)});
        }
    }
    std::vector<IndexEntry> entries = writer.index_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].frame_number, 3u);
    EXPECT_EQ(entries[1].record_offset, writer.record_offset(3));

    // index_frames replaces the default list with frames 0 and 4, and add_index_entry appends an
    // entry as given, even for frame 77, which was never written. Three 8-byte entries make the
    // index size 24, and the file ends with 12345.
    writer.index_frames({0, 4}).add_index_entry(77, 12345);
    entries = writer.index_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].record_offset, writer.record_offset(4));
    EXPECT_EQ(entries[2].frame_number, 77u);
    const std::vector<uint8_t> bytes = writer.bytes();
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_SIZE), 24u);
    EXPECT_EQ(u32_at(bytes, bytes.size() - 4), 12345u);

    // A movie with no key frames still gets one entry: frame 0 at the first record offset, 256.
    MovieWriter no_keys(16, 8);
    no_keys.add_block_frame({1});
    ASSERT_EQ(no_keys.index_entries().size(), 1u);
    EXPECT_EQ(no_keys.index_entries()[0].record_offset, 256u);
}

TEST(MovieWriterTest, IndexInTheHeaderLeavesNothingAfterTheRecords) {
    MovieWriter writer(16, 8);
    writer.add_filler_frame(100);
    writer.add_filler_frame(200);
    // The index goes into the header at 0x94, so the file is only the header plus 100 + 200 record
    // bytes. Entry 1 sits at 0x94 + 8 = 0x9C and points at record 1, at 256 + 100 = 356.
    writer.index_frames({0, 1}).index_in_header();
    const std::vector<uint8_t> bytes = writer.bytes();
    EXPECT_EQ(bytes.size(), 256u + 300u);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_OFFSET), 0x94u);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_SIZE), 16u);
    EXPECT_EQ(u32_at(bytes, 0x9C), 1u);
    EXPECT_EQ(u32_at(bytes, 0xA0), 356u);

    MovieWriter crowded(16, 8);
    for (uint32_t f = 0; f < 14; ++f) {
        crowded.add_filler_frame(50);
    }
    // Fourteen 8-byte entries need 112 bytes from 0x94 (148), reaching 260, past the 256-byte
    // header. bytes() refuses this.
    crowded.index_frames({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}).index_in_header();
    EXPECT_THROW(crowded.bytes(), std::invalid_argument);
}

TEST(MovieWriterTest, FillerFramesHaveExactlyTheLengthAsked) {
    MovieWriter writer(16, 8);
    writer.set_sound_mode(1);
    writer.add_filler_frame(1000);
    // The key filler's picture fills what is left: 2000 - 7 - 300 sound - 768 palette = 925.
    writer.add_filler_frame(2000, FRAME_KEY, 300);
    writer.add_filler_frame(7);
    EXPECT_EQ(writer.record_length(0), 1000u);
    EXPECT_EQ(writer.record_length(1), 2000u);
    EXPECT_EQ(writer.picture_length(1), 925u);
    EXPECT_EQ(writer.record_length(2), 7u);
    // Two fillers of different lengths must not share picture bytes, and filler palette values
    // stay within 0..63.
    EXPECT_NE(writer.frame(0).picture, writer.frame(2).picture);
    for (uint8_t value : writer.frame(1).palette) {
        EXPECT_LE(value, 63);
    }
    // A length below 7 cannot hold the length, flags and sound-length fields. A key filler of 700
    // cannot also hold a 768-byte palette.
    EXPECT_THROW(writer.add_filler_frame(6), std::invalid_argument);
    EXPECT_THROW(writer.add_filler_frame(700, FRAME_KEY), std::invalid_argument);
}

TEST(MovieWriterTest, BrokenFilesComeOutAsAsked) {
    MovieWriter writer(16, 8);
    writer.add_filler_frame(100);
    writer.add_filler_frame(100);
    writer.frame(1).length = 3;
    // Frame 1's length and the index fields are written exactly as set, whatever the records hold.
    // cut_records(150) keeps 150 of the 200 record bytes.
    writer.set_index_offset(0).set_index_size(4).cut_records(150);
    writer.patch_header_u16(0, 0xBEEF).patch_header_u32(HEADER_LAST_FRAME, 99);
    const std::vector<uint8_t> bytes = writer.bytes();
    // The 8-byte index entry is still written, straight after the kept bytes. Its offset field at
    // 256 + 150 + 4 points at record 0.
    ASSERT_EQ(bytes.size(), 256u + 150u + 8u);  // the index follows what is kept
    EXPECT_EQ(u16_at(bytes, 0), 0xBEEF);
    EXPECT_EQ(u32_at(bytes, HEADER_LAST_FRAME), 99u);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_OFFSET), 0u);
    EXPECT_EQ(u32_at(bytes, HEADER_INDEX_SIZE), 4u);
    EXPECT_EQ(u32_at(bytes, 356), 3u);  // frame 1's length as given
    EXPECT_EQ(u32_at(bytes, 256 + 150 + 4), 256u);
    // A 32-bit patch at 254 would run past the 256-byte header, so bytes() throws.
    EXPECT_THROW(MovieWriter(16, 8).patch_header_u32(254, 1).bytes(), std::invalid_argument);
}

TEST(MovieWriterTest, InconsistentFramesAreRefused) {
    MovieWriter writer(16, 8);
    // A key frame's palette must be exactly 768 bytes, so 767 is refused as soon as it is added.
    EXPECT_THROW(writer.add_key_frame(std::vector<uint8_t>(767), {1}), std::invalid_argument);
    EXPECT_THROW(writer.add_frame(MovieFrame{0, {}, test::grey_palette(), {1}, std::nullopt}),
                 std::invalid_argument);
    // 65536 sound bytes cannot fit the 16-bit sound-length field, whose largest value is 65535.
    EXPECT_THROW(writer.add_block_frame({1}, std::vector<uint8_t>(65536)), std::invalid_argument);
    // A frame carrying sound under sound mode 0 is accepted when added. The mismatch is refused
    // only when bytes() builds the file.
    writer.set_sound_mode(0);
    writer.add_block_frame({1}, {0x80});
    EXPECT_THROW(writer.bytes(), std::invalid_argument);
}

// write() stores what bytes() returns. A path in a directory that does not exist throws
// runtime_error.
TEST(MovieWriterTest, WriteStoresTheSameBytes) {
    SimMachine scratch;
    MovieWriter writer(16, 8);
    writer.add_key_frame(test::grey_palette(), test::pattern_picture(16, 8, 9));
    writer.write(scratch.cwd_path("A.QVO"));
    std::ifstream file(scratch.cwd_path("A.QVO"), std::ios::binary);
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored, writer.bytes());
    EXPECT_THROW(writer.write(scratch.cwd_path("NO_SUCH_DIR/A.QVO")), std::runtime_error);
}

}  // namespace
}  // namespace qivo
