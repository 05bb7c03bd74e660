#include "platform/host/kit_timer.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/host/thread_signals.h"

namespace qivo {

namespace {
constexpr HostNanos ONE_SECOND = 1'000'000'000;
}

KitTimer::KitTimer(std::recursive_mutex& interrupt_line) : line_(interrupt_line) {}

KitTimer::~KitTimer() {
    stop();
}

void KitTimer::start() {
    if (running()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        stopping_ = false;
    }
    const AsyncSignalsBlocked signals;
    thread_ = std::thread([this] { run(); });
}

void KitTimer::stop() {
    if (running()) {
        {
            std::lock_guard<std::mutex> lock(wait_mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::lock_guard<std::recursive_mutex> line(line_);
    events_.fill(Event{});
}

std::optional<uint32_t> KitTimer::add(uint32_t rate_hz, KitRoutine* routine) {
    {
        std::lock_guard<std::recursive_mutex> line(line_);
        auto free = std::find_if(events_.begin(), events_.end(),
                                 [](const Event& event) { return !event.active; });
        if (free == events_.end()) {
            return std::nullopt;
        }
        *free = Event{true, next_id_++, rate_hz, routine, monotonic_nanos(), 0};
        if (next_id_ == 0) {
            next_id_ = 1;
        }
        const uint32_t id = free->id;
        notify_changed();
        return id;
    }
}

void KitTimer::notify_changed() {
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

void KitTimer::hold(const KitRoutine* routine, bool held) {
    bool released = false;
    for (Event& event : events_) {
        if (!event.active || event.routine != routine || event.held == held) {
            continue;
        }
        event.held = held;
        if (!held) {
            // The ticks missed while held are not owed: the next one is the rhythm's next.
            event.ticks = ticks_by(event, monotonic_nanos());
            released = true;
        }
    }
    // A hold needs no word: the thread finds it at its next tick and then sleeps on.
    if (released) {
        notify_changed();
    }
}

bool KitTimer::remove(uint32_t event) {
    // The thread runs routines holding the line, so taking it waits out a running one.
    std::lock_guard<std::recursive_mutex> line(line_);
    for (Event& entry : events_) {
        if (entry.active && entry.id == event) {
            entry = Event{};
            return true;
        }
    }
    return false;
}

HostNanos KitTimer::due(const Event& event, uint64_t tick) {
    // 128 bits: a 1000 Hz event would overflow 64 after some months.
    return event.origin +
           static_cast<HostNanos>(static_cast<__int128>(tick) * ONE_SECOND / event.rate);
}

uint64_t KitTimer::ticks_by(const Event& event, HostNanos now) {
    return static_cast<uint64_t>(static_cast<__int128>(now - event.origin) * event.rate /
                                 ONE_SECOND);
}

HostNanos KitTimer::run_due(HostNanos now) {
    std::lock_guard<std::recursive_mutex> line(line_);
    HostNanos next = std::numeric_limits<HostNanos>::max();
    for (Event& event : events_) {
        if (!event.active || event.held) {
            continue;
        }
        const uint32_t id = event.id;
        const HostNanos period = ONE_SECOND / event.rate;
        if (now - due(event, event.ticks + 1) > static_cast<HostNanos>(MAX_LATE_TICKS) * period) {
            // Stalled: drop the missed ticks and keep the rhythm from here.
            event.ticks = ticks_by(event, now);
        }
        // A routine may hold itself, or remove its event, while it runs.
        while (event.active && event.id == id && !event.held &&
               due(event, event.ticks + 1) <= now) {
            ++event.ticks;
            event.routine->run(id, 0);
        }
        if (event.active && event.id == id && !event.held) {
            next = std::min(next, due(event, event.ticks + 1));
        }
    }
    return next;
}

void KitTimer::run() {
    std::unique_lock<std::mutex> lock(wait_mutex_);
    while (!stopping_) {
        changed_ = false;
        lock.unlock();
        HostNanos next = run_due(monotonic_nanos());
        lock.lock();
        if (stopping_ || changed_) {
            continue;
        }
        const auto woken = [&] { return stopping_ || changed_; };
        if (next == std::numeric_limits<HostNanos>::max()) {
            wake_.wait(lock, woken);  // every event held, or none: until one changes
            continue;
        }
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next));
        wake_.wait_until(lock, deadline, woken);
    }
}

}  // namespace qivo
