#include "platform/sim/sim_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

constexpr uint32_t RATE = 150'000;

struct DriveRig {
    SimMachine sim;
    FileHandle file = NO_FILE;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(200'000);

    DriveRig() {
        sim.costs.drive_rate = RATE;
        sim.costs.drive_cache = 30'000;
        sim.costs.file_call = 0;
        sim.put_file("MOVIE.QVO", std::vector<uint8_t>(600'000, 7));
        file = sim.files.open_read("MOVIE.QVO");
    }
    // The time a read of `count` bytes takes, in pieces of `piece` bytes.
    Nanos read(uint32_t count, uint32_t piece = 7'001) {
        const Nanos start = sim.clock.now();
        for (uint32_t got = 0; got < count;) {
            const uint32_t n = std::min(piece, count - got);
            EXPECT_EQ(sim.files.read(file, buffer.data(), n), static_cast<int32_t>(n));
            got += n;
        }
        return sim.clock.now() - start;
    }
};

Nanos at_rate(uint64_t bytes) {
    return bytes * NANOS_PER_SECOND / RATE;
}

// Times agree to a microsecond: each piece rounds up to a whole nanosecond.
void expect_time(Nanos got, Nanos wanted) {
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(wanted), 1'000);
}

// The drive delivers its rate however the reads are cut, with nothing lost to rounding between
// pieces; between reads it fills its cache, which the next read takes at once.
TEST(SimDrive, StreamsAtItsRateIntoItsCache) {
    DriveRig rig;
    ASSERT_NE(rig.file, NO_FILE);
    expect_time(rig.read(RATE), NANOS_PER_SECOND);

    rig.sim.clock.advance(NANOS_PER_SECOND);  // the drive reads on while the player works
    expect_time(rig.read(30'000), 0);         // ... as far as its cache goes
    expect_time(rig.read(15'000), at_rate(15'000));

    // Reading on from a place the cache holds keeps the cache; a seek elsewhere starts again.
    rig.sim.clock.advance(at_rate(10'000));
    ASSERT_EQ(rig.sim.files.seek(rig.file, RATE + 45'000 + 4'000, SeekFrom::START),
              RATE + 45'000 + 4'000);
    expect_time(rig.read(6'000), 0);
    ASSERT_EQ(rig.sim.files.seek(rig.file, 10'000, SeekFrom::START), 10'000);
    expect_time(rig.read(15'000), at_rate(15'000));
    rig.sim.files.close(rig.file);
}

// Without a drive rate each byte costs file_byte_read.
TEST(SimDrive, ByteCostWithoutARate) {
    DriveRig rig;
    rig.sim.costs.drive_rate = 0;
    rig.sim.costs.file_byte_read = 3;
    EXPECT_EQ(rig.read(1'000), 3'000u);
    rig.sim.files.close(rig.file);
}

}  // namespace
}  // namespace qivo
