// The simulated console: keys scripted at virtual times, output kept for the test to read.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

#include "platform/console.h"
#include "platform/sim/sim_costs.h"

namespace qivo {

inline constexpr uint8_t SCAN_UP = 72;
inline constexpr uint8_t SCAN_DOWN = 80;
inline constexpr uint8_t SCAN_LEFT = 75;
inline constexpr uint8_t SCAN_RIGHT = 77;

class SimConsole : public Console {
public:
    SimConsole(SimClock& clock, const SimCosts& costs) : clock_(clock), costs_(costs) {}

    bool key_waiting() override;
    uint8_t read_key() override;
    void write_out(std::string_view text) override { out_.append(text); }
    void write_err(std::string_view text) override { err_.append(text); }

    // From `when` on the user has asked the program to end from outside: Esc is typed then, and
    // break_requested() is true.
    void break_at(Nanos when);
    bool break_requested() override { return clock_.now() >= break_at_; }

    // Codes typed at a virtual time; an extended key is {0, scan code}.
    void type_at(Nanos when, std::initializer_list<uint8_t> codes);
    void type_extended_at(Nanos when, uint8_t scan_code) { type_at(when, {0, scan_code}); }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    struct Typed {
        Nanos when;
        uint8_t code;
    };
    SimClock& clock_;
    const SimCosts& costs_;
    std::deque<Typed> keys_;
    Nanos break_at_ = NEVER;
    std::string out_;
    std::string err_;
};

}  // namespace qivo
