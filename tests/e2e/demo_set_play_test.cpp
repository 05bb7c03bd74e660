// The demonstration set that ships with the player plays through without the sound ever running
// dry, on a machine of the speed its configuration names.
#include <gtest/gtest.h>

#include "codec/demo_set.h"
#include "platform/sim/sim_machine.h"
#include "shell/player.h"
#include "support/e2e_movies.h"

namespace qivo {
namespace {

TEST(DemonstrationSet, PlaysToItsEndWithoutAStarvedPass) {
    SimMachine sim;
    codec::write_demo_set(sim.cwd_path());
    test::write_configuration(sim);
    Player player(sim.machine());

    EXPECT_EQ(player.run("DEMO.LST"), EXIT_OK);
    EXPECT_EQ(player.errors().code(), ERR_NONE);
    EXPECT_TRUE(sim.kit.underruns().empty());
    EXPECT_EQ(player.engine().late_count(), 0);
    // All three movies played: well over a minute of sound reached the speaker.
    EXPECT_GT(sim.kit.heard().size(), 60u * 22050u);
}

}  // namespace
}  // namespace qivo
