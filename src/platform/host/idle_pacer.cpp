#include "platform/host/idle_pacer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/host/break_signals.h"
#include "platform/host/thread_signals.h"

namespace qivo {

namespace {

// Without an eventfd (the process is out of descriptors) nothing can interrupt a sleep, so
// sleeps are cut to this and the loop looks again.
constexpr HostNanos BLIND_SLEEP = 10'000'000;

}  // namespace

IdlePacer::IdlePacer() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

IdlePacer::~IdlePacer() {
    if (wake_fd_ >= 0) {
        close(wake_fd_);
    }
}

void IdlePacer::interrupt() {
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        // A full counter already means "woken"; nothing else can go wrong worth reporting.
        [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
    }
}

void IdlePacer::wake() {
    activity_.fetch_add(1);
    if (sleeping_until_.load() != NOT_SLEEPING) {
        interrupt();
    }
}

void IdlePacer::wake_at(HostNanos when) {
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        if (pending_count_ == PENDING_CAPACITY) {
            std::move(pending_.begin() + 1, pending_.end(), pending_.begin());
            --pending_count_;
        }
        const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_);
        const auto at = std::upper_bound(pending_.begin(), end, when);
        std::move_backward(at, end, end + 1);
        *at = when;
        ++pending_count_;
        due_.store(pending_[0]);
    }
    // The sleeper looks at due_ after it has published its deadline, and the store above comes
    // before this load: one of the two sees the other.
    if (when < sleeping_until_.load()) {
        interrupt();
    }
}

void IdlePacer::wake_from_signal() {
    activity_.fetch_add(1);
    interrupt();
}

bool IdlePacer::take_due(HostNanos now) {
    if (due_.load() > now) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_);
        const auto later = std::upper_bound(pending_.begin(), end, now);
        std::move(later, end, pending_.begin());
        pending_count_ -= static_cast<size_t>(later - pending_.begin());
        due_.store(pending_count_ > 0 ? pending_[0] : NEVER);
    }
    // One pass answers every completion heard so far: the engine catches up with the sound.
    activity_.fetch_add(1);
    return true;
}

void IdlePacer::wait(HostNanos now, HostNanos deadline, uint64_t seen) {
    if (deadline <= now) {
        return;
    }
    if (wake_fd_ < 0) {
        deadline = std::min(deadline, now + BLIND_SLEEP);
    }
    sleeping_until_.store(deadline);
    // Signals are held off from the last look to the sleep, which lets them in again as it
    // starts: one that comes in between ends the sleep at once instead of going unseen in it.
    // (The host's other threads hold them off for good, so they come here.)
    const AsyncSignalsBlocked held;
    if (activity_.load() == seen && due_.load() >= deadline && break_signal() == 0) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {input_fd_, POLLIN, 0}};
        const nfds_t count = input_fd_ >= 0 ? 2 : 1;
        timespec timeout{};
        const timespec* limit = nullptr;
        if (deadline != NEVER) {
            const HostNanos left = deadline - now;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            limit = &timeout;
        }
        ppoll(fds, count, limit, &held.before());
    }
    sleeping_until_.store(NOT_SLEEPING);
    if (wake_fd_ >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
    }
}

}  // namespace qivo
