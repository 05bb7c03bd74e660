/*
 * Counts nested disables per thread on the recursive line: the first records the owner, and each
 * enable() by that owner unlocks once.
 */
#include "platform/host/host_interrupts.h"

namespace qivo {

void HostInterrupts::disable() {
    line_.lock();
    if (depth_++ == 0) {
        owner_.store(std::this_thread::get_id());
    }
}

void HostInterrupts::enable() {
    if (owner_.load() != std::this_thread::get_id()) {
        return;
    }
    if (--depth_ == 0) {
        owner_.store(std::thread::id{});
    }
    line_.unlock();
}

}  // namespace qivo
