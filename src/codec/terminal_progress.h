// A progress line for the tools: frames done, frames per second and the time left, rewritten in
// place on standard error while that is a terminal, and nothing at all when it is not (a build or
// a test capturing the output wants only the result).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qivo::codec {

class TerminalProgress {
public:
    // `enabled` false keeps it quiet; by default it speaks only to a terminal.
    explicit TerminalProgress(std::string what, bool enabled = stderr_is_terminal());
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void update(uint32_t done, uint32_t total);
    // Ends the line, if one was drawn.
    void finish();

    static bool stderr_is_terminal();

private:
    std::string what_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace qivo::codec
