#include "codec/read_ahead.h"

#include <gtest/gtest.h>

#include <vector>

namespace qivo::codec {
namespace {

TEST(ReadAhead, RingShapeFollowsTheBlockSize) {
    struct Case {
        uint32_t data_rate;
        uint16_t frame_rate;
        uint32_t block, ring, pair;
    };
    for (const Case& c :
         {Case{150000, 1500, 10000, 130000, 110000}, Case{300000, 1500, 20000, 120000, 80000},
          Case{600000, 1500, 40000, 120000, 40000}, Case{300000, 500, 60000, 120000, 0}}) {
        const RingShape shape = ring_shape(c.data_rate, c.frame_rate);
        EXPECT_EQ(shape.block_size, c.block) << c.data_rate;
        EXPECT_EQ(shape.ring_bytes, c.ring) << c.data_rate;
        EXPECT_EQ(shape.pair_limit, c.pair) << c.data_rate;
    }
}

// After a key frame the drive has read nothing ahead; frames smaller than its share let it get
// ahead, up to half the ring, and a large frame is read from what it got ahead.
TEST(ReadAhead, FramesAreReadFromWhatTheDriveGotAhead) {
    ReadAhead drive(10000, 110000);
    EXPECT_EQ(drive.room(), 110000);  // the first record has the ring to itself
    drive.add(64000, true);
    EXPECT_EQ(drive.room(), 10000);
    drive.add(4000, false);
    EXPECT_EQ(drive.room(), 16000);
    for (int i = 0; i < 20; ++i) {
        drive.add(0, false);
    }
    EXPECT_EQ(drive.room(), 65536 + 10000);  // no more than half the ring is read ahead
    drive.add(70000, false);
    EXPECT_EQ(drive.room(), 65536 + 10000 - 70000 + 10000);

    // In a smaller ring the next frame must also fit beside the one on the screen.
    ReadAhead small(10000, 80000);
    small.add(1000, true);
    for (int i = 0; i < 20; ++i) {
        small.add(0, false);
    }
    small.add(70000, false);
    EXPECT_EQ(small.room(), 80000 - 70000);
}

TEST(ReadAhead, LowestRateAndWorstSecond) {
    // A key frame, then 10000 bytes a frame at 15 frames a second: 150000 bytes a second.
    std::vector<RecordSize> records = {{50000, true}};
    for (int i = 0; i < 29; ++i) {
        records.push_back({10000, false});
    }
    EXPECT_EQ(lowest_data_rate(records, 1500), 150000u);
    EXPECT_TRUE(reads_in_time(records, 150000, 1500));
    EXPECT_FALSE(reads_in_time(records, 149999, 1500));
    // The first second holds the key frame: 50000 + 14 * 10000.
    EXPECT_EQ(worst_second_bytes(records, 1500), 190000u);
    // The same frames at 30 a second: each second holds 30 of them.
    EXPECT_EQ(lowest_data_rate(records, 3000), 300000u);
    EXPECT_EQ(worst_second_bytes(records, 3000), 340000u);
}

TEST(ReadAhead, ASmallRingNeedsAFasterDrive) {
    // Large and small frames by turns. While a large one is on the screen the ring has room for
    // only 18000 bytes more, so the next large one is mostly read in the small one's time.
    std::vector<RecordSize> records = {{60000, true}};
    for (int i = 0; i < 10; ++i) {
        records.push_back({3000, false});
        records.push_back({60000, false});
    }
    EXPECT_EQ(lowest_data_rate(records, 1500, 78000), 675000u);
    EXPECT_LT(lowest_data_rate(records, 1500), 600000u);
}

}  // namespace
}  // namespace qivo::codec
