// Whole runs of the player on the simulated machine that always end. A damaged file may make a
// movie play for a long virtual time (a silent movie at 0.01 frames a second), so the run is
// sent Esc at a virtual time after which nothing of interest happens; a player that does not
// answer it within a grace period is taken to hang, and the run is cut off there instead of
// spinning for ever.
//
// Header-only, so that the fuzz targets can share it with the robustness tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error_record.h"
#include "codec/panel_image.h"
#include "platform/sim/sim_machine.h"
#include "player/control_panel.h"
#include "shell/player.h"

namespace qivo::test {

inline constexpr Nanos MILLISECOND = NANOS_PER_SECOND / 1000;

// Thrown out of the clock when a run passes its fence.
struct RunOverran : std::runtime_error {
    RunOverran() : std::runtime_error("the run did not end by its virtual-time fence") {}
};

// Things to do at virtual times: an observer of the clock, so it acts whatever the interrupt flag
// says (a fence also stops a loop that holds interrupts off).
class ClockScript : public SimClock::Source {
public:
    void at(Nanos when, std::function<void()> action) { events_.emplace(when, std::move(action)); }
    void clear() { events_.clear(); }
    Nanos next_due() const override { return events_.empty() ? NEVER : events_.begin()->first; }
    void fire(Nanos) override {
        // Taken off the list before it runs: the fence's action throws.
        const std::function<void()> action = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        action();
    }

private:
    std::multimap<Nanos, std::function<void()>> events_;
};

// A simulated machine with a script on its clock; the clock keeps the script for as long as the
// machine lives.
struct FencedMachine {
    FencedMachine() { sim.clock.add_observer(&script); }
    FencedMachine(const FencedMachine&) = delete;
    FencedMachine& operator=(const FencedMachine&) = delete;

    SimMachine sim;
    ClockScript script;
};

// The files every run finds: a configuration (so no speed test runs) and the panel's picture
// (so the keys reach every button).
inline void install_player_files(SimMachine& sim, bool with_panel = true) {
    std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << "S1";
    if (with_panel) {
        sim.put_file(PANEL_FILE_NAME, codec::make_panel_pcx());
    }
}

struct BoundedRun {
    int status = -1;
    bool overran = false;  // the player did not end by the fence
    ErrorCode error = ERR_NONE;
    std::string final_line;  // the last line on standard output
};

struct RunLimits {
    Nanos quit_at = 3 * NANOS_PER_SECOND;  // Esc is typed then
    Nanos grace = 2 * NANOS_PER_SECOND;    // after which the run counts as hung
};

// Runs the player with `argument` as its first argument. `inspect` sees the player before it is
// destroyed.
inline BoundedRun run_bounded(FencedMachine& machine, std::optional<std::string_view> argument,
                              RunLimits limits = {},
                              const std::function<void(Player&)>& inspect = nullptr) {
    SimMachine& sim = machine.sim;
    BoundedRun result;
    const Nanos start = sim.clock.now();
    sim.console.type_at(start + limits.quit_at, {KEY_ESC});
    machine.script.at(start + limits.quit_at + limits.grace, [] { throw RunOverran(); });
    {
        Player player(sim.machine());
        try {
            result.status = player.run(argument);
        } catch (const RunOverran&) {
            result.overran = true;
        }
        machine.script.clear();
        result.error = player.errors().code();
        if (inspect) {
            inspect(player);
        }
    }
    std::string out = sim.console.out();
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    const size_t cut = out.rfind('\n');
    result.final_line = cut == std::string::npos ? out : out.substr(cut + 1);
    return result;
}

}  // namespace qivo::test
