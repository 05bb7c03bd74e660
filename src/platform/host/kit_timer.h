// The sound kit's timer system on the host: a thread that runs each added routine at its rate,
// holding the interrupt line while it does, so that the routines run at interrupt time like the
// rest of the kit. Ticks keep to the rate from the moment an event is added; a tick that comes
// late is still run, but after a stall of more than a few periods the missed ones are dropped
// rather than run in a burst.
//
// A routine with nothing to do can be held (hold): its ticks are not run, and the thread sleeps
// for as long as every routine is held, rather than waking 120 times a second to find nothing.
// Released, it ticks again from the next tick of its rhythm. The thread takes none of the
// process's signals: they go to the foreground, whose sleep they end.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/host/host_clock.h"
#include "platform/sound_kit.h"

namespace qivo {

class KitTimer {
public:
    static constexpr size_t CAPACITY = 16;
    static constexpr uint32_t MAX_RATE_HZ = 1000;
    static constexpr uint64_t MAX_LATE_TICKS = 4;

    explicit KitTimer(std::recursive_mutex& interrupt_line);
    ~KitTimer();
    KitTimer(const KitTimer&) = delete;
    KitTimer& operator=(const KitTimer&) = delete;

    // Must not be called with the interrupt line held (stop() waits for the thread).
    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // The event's number, or none when all are taken. `rate_hz` is 1..MAX_RATE_HZ. The routine
    // is run with (event number, 0).
    std::optional<uint32_t> add(uint32_t rate_hz, KitRoutine* routine);
    // Once this returns the routine is not running and will not run again.
    bool remove(uint32_t event);
    // Holds or releases the events that run `routine`. With the interrupt line held.
    void hold(const KitRoutine* routine, bool held);

private:
    struct Event {
        bool active = false;
        uint32_t id = 0;
        uint32_t rate = 0;
        KitRoutine* routine = nullptr;
        HostNanos origin = 0;
        uint64_t ticks = 0;  // run so far, or skipped while held
        bool held = false;
    };

    void run();
    HostNanos run_due(HostNanos now);  // returns when the next tick is due
    static HostNanos due(const Event& event, uint64_t tick);
    static uint64_t ticks_by(const Event& event, HostNanos now);
    void notify_changed();

    std::recursive_mutex& line_;
    std::array<Event, CAPACITY> events_{};  // under the line
    uint32_t next_id_ = 1;                  // under the line
    std::thread thread_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under wait_mutex_
    bool changed_ = false;   // under wait_mutex_
};

}  // namespace qivo
