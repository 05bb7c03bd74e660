#include "platform/host/idle_pacer.h"

namespace qivo {

void IdlePacer::wake() {
    {
        // Under the mutex, so that a rest which has just checked the count cannot miss it.
        std::lock_guard<std::mutex> lock(mutex_);
        activity_.fetch_add(1, std::memory_order_relaxed);
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    woken_.notify_all();
}

std::chrono::nanoseconds IdlePacer::rest_limit() const {
    return idle_for_ < SETTLE_TIME ? std::chrono::nanoseconds(SHORT_REST)
                                   : std::chrono::nanoseconds(LONG_REST);
}

bool IdlePacer::rest_if_idle(uint64_t& seen, std::chrono::nanoseconds limit) {
    const uint64_t now = activity();
    if (now != seen) {
        seen = now;
        idle_for_ = std::chrono::nanoseconds(0);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait_for(lock, limit, [&] { return activity() != seen; });
    }
    if (activity() != seen) {
        seen = activity();
        idle_for_ = std::chrono::nanoseconds(0);
    } else {
        idle_for_ += std::chrono::steady_clock::now() - start;
    }
    return true;
}

void IdlePacer::rest_for(std::chrono::nanoseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wakes = wakes_.load(std::memory_order_relaxed);
    woken_.wait_for(lock, limit, [&] { return wakes_.load(std::memory_order_relaxed) != wakes; });
}

}  // namespace qivo
