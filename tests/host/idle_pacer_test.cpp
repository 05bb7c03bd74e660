// The rests that keep the polling loop off the CPU when it has nothing to do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/idle_pacer.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;

TEST(IdlePacer, RestsOnlyWhenNothingHappenedSinceTheLastLook) {
    IdlePacer pacer;
    uint64_t seen = 0;
    EXPECT_TRUE(pacer.rest_if_idle(seen, 1ms));  // nothing yet
    pacer.note_activity();
    EXPECT_FALSE(pacer.rest_if_idle(seen, 1ms));  // the pass did something
    EXPECT_TRUE(pacer.rest_if_idle(seen, 1ms));   // ... and the next one did not

    // Two polls keep their own view: activity seen by one still counts for the other.
    uint64_t other = seen;
    pacer.note_activity();
    EXPECT_FALSE(pacer.rest_if_idle(seen, 1ms));
    EXPECT_FALSE(pacer.rest_if_idle(other, 1ms));
}

TEST(IdlePacer, SettlesIntoLongerRestsWhileNothingHappens) {
    IdlePacer pacer;
    uint64_t seen = pacer.activity();
    EXPECT_EQ(pacer.rest_limit(), IdlePacer::SHORT_REST);
    // Rests of a millisecond each: the idle time adds up to the settling time.
    for (int i = 0; i < 100 && pacer.rest_limit() == IdlePacer::SHORT_REST; ++i) {
        pacer.rest_if_idle(seen, IdlePacer::SHORT_REST);
    }
    EXPECT_EQ(pacer.rest_limit(), IdlePacer::LONG_REST);
    // Any work brings the short rests back.
    pacer.note_activity();
    EXPECT_FALSE(pacer.rest_if_idle(seen, IdlePacer::SHORT_REST));
    EXPECT_EQ(pacer.rest_limit(), IdlePacer::SHORT_REST);
}

TEST(IdlePacer, AWakeFromAnotherThreadEndsARestAtOnce) {
    // Rests of a minute: one that ignored the wakes would hang the test, not slow it.
    IdlePacer pacer;
    std::atomic<bool> stop{false};
    std::thread completions([&] {
        while (!stop) {
            std::this_thread::sleep_for(5ms);
            pacer.wake();
        }
    });
    uint64_t seen = pacer.activity();
    auto start = std::chrono::steady_clock::now();
    pacer.rest_if_idle(seen, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(seen, pacer.activity());

    start = std::chrono::steady_clock::now();
    pacer.rest_for(60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    stop = true;
    completions.join();
}

}  // namespace
}  // namespace qivo
