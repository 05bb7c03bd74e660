// Keeps the player's polling loop from spinning a whole core.
//
// The player's foreground polls and never waits. On the host its polling calls rest instead when
// a pass of the loop found nothing to do, on a condition variable that a sound completion
// signals at once, so the sound's pacing of the pictures is never held up by a rest.
//
// "Nothing to do" is judged by activity: every file call, SDL event handled, key read, DAC write,
// mode set, picture presented and sound completion counts one. A poll rests when the count has
// not moved since the same poll's previous call, so a pass that read the movie, drew or took a
// completion runs straight on, and only a pass that merely looked around waits.
//
// How long: SHORT_REST (a millisecond) at first; once the loop has found nothing to do for
// SETTLE_TIME, LONG_REST. Each rest on a wakeup costs the system a little, and a thousand a
// second was most of what playing cost; a steady movie is idle between its frames for tens of
// milliseconds, so it settles into the longer rests, while a loop that is busy (reading ahead,
// answering keys) keeps the short ones. Input arrives through SDL's queue, which only the
// foreground can pump: a key pressed during a rest is seen by the pump that follows it, at most
// LONG_REST later. The polls also end a rest at the next retrace when a changed picture waits
// to be shown there (see DisplayService), so resting never delays a picture.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qivo {

class IdlePacer {
public:
    static constexpr std::chrono::microseconds SHORT_REST{1000};
    static constexpr std::chrono::microseconds LONG_REST{8000};
    static constexpr std::chrono::microseconds SETTLE_TIME{8000};

    // Work done in the foreground.
    void note_activity() { activity_.fetch_add(1, std::memory_order_relaxed); }
    // Work done at interrupt time (a completion): ends a rest at once. Any thread.
    void wake();

    // How long the next rest may last, from how long the loop has been idle.
    std::chrono::nanoseconds rest_limit() const;

    // Rests for at most `limit` unless something happened since `seen` was last updated; then
    // updates `seen`. True when it rested (waited, however briefly).
    bool rest_if_idle(uint64_t& seen, std::chrono::nanoseconds limit);
    // Rests for at most `limit`, ended early only by wake(). For waits whose end is known.
    void rest_for(std::chrono::nanoseconds limit);

    // The keyboard poll is the one a play-loop pass makes once; other polls rest only in loops
    // that do not poll the keyboard.
    void note_keyboard_poll() { keyboard_polls_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t keyboard_polls() const { return keyboard_polls_.load(std::memory_order_relaxed); }

    uint64_t activity() const { return activity_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> activity_{0};
    std::atomic<uint64_t> wakes_{0};
    std::atomic<uint64_t> keyboard_polls_{0};
    std::chrono::nanoseconds idle_for_{0};  // rested without activity since; foreground only
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace qivo
