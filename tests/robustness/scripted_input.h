// A movie run driven by a row of bytes: the first byte's low four bits say how many of the
// following bytes are user actions (keys and clicks at virtual times), the rest is the movie
// file. With bit 4 of the first byte set the movie is played twice over from a play list, so
// that the moves from one entry to the next and back are reached too. The movie fuzz target
// plays its inputs this way, and a test replays a finding through the same code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "robustness/bounded_run.h"

namespace qivo::test {

inline constexpr size_t MAX_ACTIONS = 15;

inline constexpr uint8_t AS_PLAY_LIST = 0x10;

struct ScriptedInput {
    std::span<const uint8_t> actions;
    std::span<const uint8_t> movie;
    bool play_list = false;
};

inline ScriptedInput split_scripted_input(std::span<const uint8_t> data) {
    if (data.empty()) {
        return {};
    }
    const size_t count = std::min<size_t>(data[0] & MAX_ACTIONS, data.size() - 1);
    return {data.subspan(1, count), data.subspan(1 + count), (data[0] & AS_PLAY_LIST) != 0};
}

inline std::vector<uint8_t> join_scripted_input(const std::vector<uint8_t>& actions,
                                                const std::vector<uint8_t>& movie,
                                                bool play_list = false) {
    std::vector<uint8_t> data{static_cast<uint8_t>(std::min(actions.size(), MAX_ACTIONS) |
                                                   (play_list ? AS_PLAY_LIST : 0))};
    data.insert(data.end(), actions.begin(),
                actions.begin() + static_cast<long>(std::min(actions.size(), MAX_ACTIONS)));
    data.insert(data.end(), movie.begin(), movie.end());
    return data;
}

// Action bytes: the high nibble is the wait before the action, in steps of 30 ms; the low one
// the action.
enum Action : uint8_t {
    ACT_SPACE = 0,  // shows or hides the panel
    ACT_TAB = 1,
    ACT_ENTER = 2,  // presses the selected button
    ACT_LEFT = 3,
    ACT_RIGHT = 4,
    ACT_UP = 5,  // volume
    ACT_DOWN = 6,
    ACT_ESC = 7,
    ACT_CLICK = 8,  // 8 to 15: a click on button 1 to 8
};

inline constexpr Nanos ACTION_STEP = 30 * MILLISECOND;
inline constexpr Nanos CLICK_HOLD = 40 * MILLISECOND;

// Schedules the actions from now on; returns the virtual time of the last one.
inline Nanos schedule_actions(FencedMachine& machine, std::span<const uint8_t> actions) {
    SimMachine& sim = machine.sim;
    Nanos when = sim.clock.now();
    for (const uint8_t byte : actions) {
        when += ((byte >> 4) + 1u) * ACTION_STEP;
        const uint8_t action = byte & 15;
        switch (action) {
            case ACT_SPACE:
                sim.console.type_at(when, {KEY_SPACE});
                break;
            case ACT_TAB:
                sim.console.type_at(when, {KEY_TAB});
                break;
            case ACT_ENTER:
                sim.console.type_at(when, {KEY_ENTER});
                break;
            case ACT_LEFT:
                sim.console.type_extended_at(when, KEY_LEFT);
                break;
            case ACT_RIGHT:
                sim.console.type_extended_at(when, KEY_RIGHT);
                break;
            case ACT_UP:
                sim.console.type_extended_at(when, KEY_UP);
                break;
            case ACT_DOWN:
                sim.console.type_extended_at(when, KEY_DOWN);
                break;
            case ACT_ESC:
                sim.console.type_at(when, {KEY_ESC});
                break;
            default: {
                // The middle of the button's frame, in the driver's 640-column space.
                const uint16_t button = static_cast<uint16_t>(action - ACT_CLICK + 1);
                const auto column = static_cast<uint16_t>(2 * (button_left(button) + 10));
                SimMouse& mouse = sim.mouse;
                machine.script.at(when, [&mouse, column] {
                    mouse.move(column, 190);
                    mouse.hold(1);
                });
                machine.script.at(when + CLICK_HOLD, [&mouse] { mouse.hold(0); });
                break;
            }
        }
    }
    return when;
}

// How long a run goes on after its last action before Esc ends it.
inline constexpr Nanos PLAY_AFTER_ACTIONS = 600 * MILLISECOND;

// Schedules the actions from now on; returns when Esc is to end the run, counted from now as
// RunLimits::quit_at is.
inline Nanos quit_after_actions(FencedMachine& machine, std::span<const uint8_t> actions) {
    const Nanos start = machine.sim.clock.now();
    return schedule_actions(machine, actions) - start + PLAY_AFTER_ACTIONS;
}

// Plays the input's movie as FILM.QVO (or twice over from SHOW.LST) with its actions, on a
// machine with the panel's picture and a configuration.
inline BoundedRun play_scripted_input(FencedMachine& machine, std::span<const uint8_t> data) {
    const ScriptedInput input = split_scripted_input(data);
    install_player_files(machine.sim);
    machine.sim.put_file("FILM.QVO", std::vector<uint8_t>(input.movie.begin(), input.movie.end()));
    machine.sim.put_file("SHOW.LST", std::string("FILM.QVO\r\nFILM.QVO\r\n"));
    RunLimits limits;
    limits.quit_at = quit_after_actions(machine, input.actions);
    return run_bounded(machine, input.play_list ? "SHOW.LST" : "FILM.QVO", limits);
}

}  // namespace qivo::test
