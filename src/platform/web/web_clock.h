// Time in the browser: the page's monotonic clock (performance.now), in milliseconds. The
// emulated retrace and the pacing of the foreground are computed from it; the sound keeps the
// audio clock of its own.
#pragma once

#include <emscripten/emscripten.h>

#include <limits>

namespace qivo {

using WebMillis = double;

inline constexpr WebMillis NEVER = std::numeric_limits<WebMillis>::infinity();

inline WebMillis web_now() {
    return emscripten_get_now();
}

}  // namespace qivo
