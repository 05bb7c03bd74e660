/*
 * Draws a one-line progress meter on standard error. Each update rewrites the line in place after
 * a carriage return, and finish or the destructor ends it with a newline. Redraws come at most
 * every 100 ms, except the first one and the final one.
 */
#include "codec/terminal_progress.h"

#include "platform/terminal.h"

#include <cmath>
#include <cstdio>

namespace qivo::codec {

bool TerminalProgress::stderr_is_terminal() {
    return qivo::stderr_is_terminal();
}

TerminalProgress::TerminalProgress(std::string what, bool enabled)
    : what_(std::move(what)), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    finish();
}

void TerminalProgress::update(uint32_t done, uint32_t total) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first draw, and any with done at or past total, always go through.
    if (drawn_ && done < total && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The rate is taken over the whole run since construction. 300 frames in 20 s is 15 frames/s,
    // leaving (900 - 300) / 15 = 40 s, shown as 0:40.
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (total - done) / rate : 0;
    const int whole = static_cast<int>(std::lround(left));
    std::fprintf(stderr, "\r%s: frame %u/%u  %.1f frames/s  %d:%02d left ", what_.c_str(), done,
                 total, rate, whole / 60, whole % 60);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::finish() {
    // drawn_ is reset, so the destructor's call adds no second newline after an explicit finish.
    if (drawn_) {
        std::fputc('\n', stderr);
        drawn_ = false;
    }
}

}  // namespace qivo::codec
