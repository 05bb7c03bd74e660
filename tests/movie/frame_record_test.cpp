/*
 * Checks that parse_frame_record reads the length, the flags and, for a movie with sound, the
 * sound length from a record's head, and that the layout it derives puts the sound, the palette
 * and the picture one after another behind those fixed fields. frame_record_layout builds the same
 * layout from given values, and its holds_its_fields and playable results are tested at the edge
 * of each limit.
 */
#include "movie/frame_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace qivo {
namespace {

TEST(FrameRecordTest, FixedFieldsAreReadFromTheirPlacesAndThePartsFollowThem) {
    // Length 1000, flags with both known bits and others, a sound length of 300.
    const std::vector<uint8_t> head = {0xE8, 0x03, 0x00, 0x00, 0xF6, 0x2C, 0x01};

    const FrameRecord silent = *parse_frame_record(head, false);
    EXPECT_EQ(silent.length, 1000u);
    EXPECT_EQ(silent.flags, 0xF6);
    EXPECT_TRUE(silent.key());
    EXPECT_TRUE(silent.half_width());
    EXPECT_EQ(silent.sound_bytes, 0);  // a movie without sound has no sound length field
    EXPECT_EQ(silent.palette_at, 5u);
    EXPECT_EQ(silent.picture_at, 5u + 768u);
    // 1000 - 773: the picture gets whatever the record has left after the palette.
    EXPECT_EQ(silent.picture_bytes(), 227u);

    const FrameRecord sounding = *parse_frame_record(head, true);
    EXPECT_EQ(sounding.sound_bytes, 300);
    EXPECT_EQ(sounding.sound_at, 7u);
    // 7 + 300: the palette starts after the fixed fields and the sound.
    EXPECT_EQ(sounding.palette_at, 307u);
    EXPECT_EQ(sounding.picture_at, 1075u);
    EXPECT_FALSE(sounding.holds_its_fields());  // 1075 bytes of fields in 1000
    EXPECT_FALSE(sounding.playable());

    // Fewer bytes than the fixed fields give no record.
    EXPECT_FALSE(parse_frame_record(std::span(head).first(4), false));
    EXPECT_FALSE(parse_frame_record(std::span(head).first(6), true));
    EXPECT_TRUE(parse_frame_record(std::span(head).first(5), false));
}

TEST(FrameRecordTest, PlayableWhenTheFieldsFitAndThePictureKeepsToSixteenBits) {
    struct Case {
        const char* what;
        bool with_sound;
        uint32_t length;
        uint8_t flags;
        uint16_t sound_bytes;
        bool holds;
        bool playable;
    };
    const Case cases[] = {
        {"fields only", true, 7 + 300 + 768, FRAME_KEY, 300, true, true},
        {"one byte short of the palette", true, 7 + 300 + 767, FRAME_KEY, 300, false, false},
        {"largest picture", false, 5 + 65535, 0, 0, true, true},
        {"picture one byte too large", false, 5 + 65536, 0, 0, true, false},
        {"longest record", true, longest_frame_record(true), FRAME_KEY, 65535, true, true},
        {"sound length of a silent movie is no field", false, 5, 0, 9, true, true},
    };
    for (const Case& c : cases) {
        const FrameRecord record =
            frame_record_layout(c.length, c.flags, c.sound_bytes, c.with_sound);
        EXPECT_EQ(record.holds_its_fields(), c.holds) << c.what;
        EXPECT_EQ(record.playable(), c.playable) << c.what;
    }
}

}  // namespace
}  // namespace qivo
