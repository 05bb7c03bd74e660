#include "platform/web/web_pacer.h"

#include <emscripten/emscripten.h>

#include <algorithm>

namespace qivo {

namespace {

// The page's side is JavaScript, which clang-format would take for C++.
// clang-format off
// Returns to the browser for `ms` milliseconds, or until Module.qivoWake is called. A turn of
// no length goes through a message rather than a timer, which the browser would stretch to 4 ms
// once timers nest.
EM_ASYNC_JS(void, web_take_turn, (double ms), {
    await new Promise(resolve => {
        let timer = null;
        const done = () => {
            if (timer !== null) clearTimeout(timer);
            Module.qivoWake = null;
            resolve();
        };
        Module.qivoWake = done;
        if (ms > 0) {
            timer = setTimeout(done, ms);
        } else {
            const channel = new MessageChannel();
            channel.port1.onmessage = done;
            channel.port2.postMessage(0);
        }
    });
});

EM_JS(void, web_wake, (), {
    if (Module.qivoWake) Module.qivoWake();
});
// clang-format on

}  // namespace

void WebPacer::service() {
    const WebMillis now = web_now();
    for (WebServiced* part : parts_) {
        part->service(now);
    }
}

void WebPacer::poll(uint64_t& seen) {
    const WebMillis now = web_now();
    if (activity_ != seen) {
        if (now - last_turn_ >= BUSY_TURN) {
            take_turn(0);
        }
    } else {
        WebMillis until = now + LONG_REST;
        for (const WebServiced* part : parts_) {
            until = std::min(until, part->next_due(now));
        }
        take_turn(until - now);
    }
    service();
    seen = activity_;
}

void WebPacer::rest_until(WebMillis until) {
    take_turn(until - web_now());
    service();
}

void WebPacer::wake() {
    web_wake();
}

void WebPacer::take_turn(WebMillis rest) {
    web_take_turn(std::max(0.0, rest));
    last_turn_ = web_now();
}

}  // namespace qivo
