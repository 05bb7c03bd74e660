// Time on the host: a monotonic clock in nanoseconds. The VGA's retrace is computed from it, so
// tests hand in their own clock to put calls at chosen instants.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qivo {

using HostNanos = int64_t;
using HostClock = std::function<HostNanos()>;

inline HostNanos monotonic_nanos() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace qivo
