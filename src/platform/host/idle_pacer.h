// Keeps the player's polling loop asleep until something happens.
//
// The player's foreground polls and never waits. On the host its polling calls sleep instead
// when a pass of the loop found nothing to do, and they sleep until one of the things the loop
// answers to comes due: a sound completion heard, a changed picture due at the next retrace (see
// SdlVga::rest_if_idle), input, or a wake from another thread or a signal handler. Nothing wakes
// them on a fixed period.
//
// "Found nothing to do" is judged by activity: every file call, input event, key read, DAC
// write, mode set and sound completion counts one. A poll rests only when the count has not moved
// since the same poll's previous call, so a pass that read the movie or answered a key runs
// straight on (reading ahead goes on while the ring has room, since every block read is a file
// call), and only a pass that merely looked around sleeps.
//
// Completions. The audio thread mixes a device buffer at a time and runs a block's completion
// routine the moment the block's last sample is mixed, which is up to one buffer before that
// sample is heard. It tells the pacer when the sample is heard (wake_at), and the foreground
// comes back to the loop then rather than when the buffer was mixed, so the pictures keep the
// sound's own even pace however large the device buffer is.
//
// The sleep itself is a ppoll on an eventfd that every wake writes (thread- and signal-safe), and
// on the window system's connection when the display has one, so that input ends it too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/host/host_clock.h"

namespace qivo {

class IdlePacer {
public:
    // A deadline that never comes.
    static constexpr HostNanos NEVER = std::numeric_limits<HostNanos>::max();

    IdlePacer();
    ~IdlePacer();
    IdlePacer(const IdlePacer&) = delete;
    IdlePacer& operator=(const IdlePacer&) = delete;

    // Work done in the foreground.
    void note_activity() { activity_.fetch_add(1); }
    uint64_t activity() const { return activity_.load(); }

    // Something the loop must answer now (an empty sound block reported). Any thread.
    void wake();
    // A sound completion whose block ends in the speaker at `when` (monotonic_nanos): the loop
    // answers it then. Any thread.
    void wake_at(HostNanos when);
    // As wake(), from a signal handler: touches nothing but an atomic and the eventfd.
    void wake_from_signal();

    // The earliest completion not yet answered, or NEVER.
    HostNanos due() const { return due_.load(); }
    // Answers the completions heard by `now`: true (counted as activity) when there were any.
    // Later ones stay, each to wake the loop in its turn.
    bool take_due(HostNanos now);

    // Sleeps from `now` until `deadline` unless the activity has moved from `seen`, a completion
    // earlier than `deadline` was posted, another thread woke it, a signal came or the input
    // connection has something. Foreground only.
    void wait(HostNanos now, HostNanos deadline, uint64_t seen);

    // The window system's connection, whose input also ends a sleep; -1 for none.
    void set_input_fd(int fd) { input_fd_ = fd; }

    // The keyboard poll is the one a play-loop pass makes once; other polls rest only in loops
    // that do not poll the keyboard.
    void note_keyboard_poll() { keyboard_polls_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t keyboard_polls() const { return keyboard_polls_.load(std::memory_order_relaxed); }

    // Completions waiting for their time; more than this only when the loop stalls, and then
    // the earliest, long past, are answered together anyway.
    static constexpr size_t PENDING_CAPACITY = 8;

private:
    static constexpr HostNanos NOT_SLEEPING = std::numeric_limits<HostNanos>::min();

    void interrupt();

    std::atomic<uint64_t> activity_{0};
    std::mutex pending_mutex_;
    std::array<HostNanos, PENDING_CAPACITY> pending_{};  // ascending; under pending_mutex_
    size_t pending_count_ = 0;                           // under pending_mutex_
    std::atomic<HostNanos> due_{NEVER};                  // pending_[0], or NEVER
    // The deadline the foreground sleeps to, so that a wake interrupts it only when it must.
    std::atomic<HostNanos> sleeping_until_{NOT_SLEEPING};
    std::atomic<uint64_t> keyboard_polls_{0};
    int wake_fd_ = -1;
    int input_fd_ = -1;  // foreground only
};

}  // namespace qivo
