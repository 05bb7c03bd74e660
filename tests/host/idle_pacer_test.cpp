// The sleeps that keep the polling loop off the processor until something happens.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/break_signals.h"
#include "platform/host/idle_pacer.h"

namespace qivo {
namespace {

using namespace std::chrono_literals;

constexpr HostNanos MINUTE = 60'000'000'000;  // a sleep that must be ended by something else

// Sleeps of a minute on another thread, each of which the test ends; one that is not ended
// hangs the test rather than slowing it.
class Sleeper {
public:
    explicit Sleeper(IdlePacer& pacer) : pacer_(pacer) {}
    ~Sleeper() { join(); }

    void start() {
        join();
        done_ = false;
        // Taken here, so that a wake the test sends before the sleep begins still ends it.
        const uint64_t seen = pacer_.activity();
        thread_ = std::thread([this, seen] {
            handle_ = pthread_self();
            started_ = true;
            const HostNanos now = monotonic_nanos();
            pacer_.wait(now, now + MINUTE, seen);
            done_ = true;
        });
        while (!started_) {
            std::this_thread::yield();
        }
    }
    bool ended_within(std::chrono::seconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        return done_;
    }
    pthread_t handle() const { return handle_; }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        started_ = false;
    }

private:
    IdlePacer& pacer_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    pthread_t handle_{};
};

TEST(IdlePacer, SleepsOnlyWhileNothingHappenedSinceTheLookBefore) {
    IdlePacer pacer;
    const uint64_t seen = pacer.activity();
    pacer.note_activity();
    const auto start = std::chrono::steady_clock::now();
    const HostNanos now = monotonic_nanos();
    pacer.wait(now, now + MINUTE, seen);  // the activity moved: no sleep at all
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    // A deadline that has come, or a completion posted before it, ends it as well.
    pacer.wait(now, now, pacer.activity());
    pacer.wake_at(now + 1);
    pacer.wait(now, now + MINUTE, pacer.activity());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(IdlePacer, WakesEndASleepFromAnyThreadOrSignalHandler) {
    IdlePacer pacer;
    Sleeper sleeper(pacer);

    sleeper.start();
    pacer.wake();
    EXPECT_TRUE(sleeper.ended_within(30s));

    // A completion heard before the sleep's deadline ends it, so the sleep can be cut short;
    // one heard after it need not.
    sleeper.start();
    pacer.wake_at(monotonic_nanos() + 1'000'000);
    EXPECT_TRUE(sleeper.ended_within(30s));

    static IdlePacer* signalled = nullptr;
    signalled = &pacer;
    struct sigaction action {};
    action.sa_handler = [](int) { signalled->wake_from_signal(); };
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    sleeper.start();
    pthread_kill(sleeper.handle(), SIGUSR1);
    EXPECT_TRUE(sleeper.ended_within(30s));
    sleeper.join();
    sigaction(SIGUSR1, &before, nullptr);
}

// Ctrl+C must end a player that sleeps with nothing due, whether it comes during the sleep or
// just before it (then the sleep does not begin).
TEST(IdlePacer, ABreakSignalEndsASleepAndKeepsTheNextFromStarting) {
    catch_break_signals();
    IdlePacer pacer;
    Sleeper sleeper(pacer);

    sleeper.start();
    pthread_kill(sleeper.handle(), SIGINT);
    EXPECT_TRUE(sleeper.ended_within(30s));
    EXPECT_EQ(break_signal(), SIGINT);

    sleeper.start();
    EXPECT_TRUE(sleeper.ended_within(30s));
}

TEST(IdlePacer, ACompletionIsAnsweredWhenItIsHeardAndOnlyOnce) {
    IdlePacer pacer;
    EXPECT_EQ(pacer.due(), IdlePacer::NEVER);
    const HostNanos heard = 5'000'000'000;
    pacer.wake_at(heard + 20);
    pacer.wake_at(heard);  // the earlier one counts
    pacer.wake_at(heard + 10);
    EXPECT_EQ(pacer.due(), heard);

    const uint64_t before = pacer.activity();
    EXPECT_FALSE(pacer.take_due(heard - 1));
    EXPECT_EQ(pacer.activity(), before);
    EXPECT_TRUE(pacer.take_due(heard));
    EXPECT_GT(pacer.activity(), before);  // the poll after the answering pass does not rest
    EXPECT_EQ(pacer.due(), heard + 10);   // the later ones wait for their turn

    // A loop that was busy past several answers them in one pass.
    EXPECT_TRUE(pacer.take_due(heard + 100));
    EXPECT_EQ(pacer.due(), IdlePacer::NEVER);
    EXPECT_FALSE(pacer.take_due(heard + 200));

    // One that stalls for longer than the list holds keeps the latest.
    for (HostNanos i = 0; i < static_cast<HostNanos>(IdlePacer::PENDING_CAPACITY) + 3; ++i) {
        pacer.wake_at(heard + i);
    }
    EXPECT_EQ(pacer.due(), heard + 3);
}

}  // namespace
}  // namespace qivo
