// One bounded player run of a movie given as bytes, with what the monitor showed and the speaker
// played, and the checks that every run must pass whatever its file held: it ended, the final
// line is the banner or an error text, and nothing is left open or running.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robustness/bounded_run.h"
#include "robustness/scripted_input.h"
#include "shell/player.h"

namespace qivo::test {

inline constexpr const char* MOVIE_NAME = "FILM.QVO";

struct Played {
    BoundedRun run;
    // Each picture the monitor showed, as the picture rectangle followed by the DAC; a picture
    // shown in several retraces counts once.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> heard;
    std::string err;
};

// What holds for every run, whatever its file held: the status and the final line tell the
// outcome, and the machine is left as it was found.
inline void expect_clean_end(const SimMachine& sim, const BoundedRun& run) {
    EXPECT_FALSE(run.overran) << "the player did not end";
    EXPECT_EQ(run.status, run.error == ERR_NONE ? EXIT_OK : EXIT_ERROR);
    if (run.error != ERR_NONE) {
        EXPECT_EQ(run.final_line, error_text(run.error));
    }
    EXPECT_EQ(sim.files.open_files(), 0) << "files left open";
    EXPECT_TRUE(sim.kit.nothing_running()) << "sound kit left running";
    EXPECT_TRUE(sim.kit.misuse().empty()) << sim.kit.misuse().front();
    EXPECT_EQ(sim.vga.mode(), VIDEO_MODE_TEXT);
}

inline std::vector<std::vector<uint8_t>> shown_pictures(const SimVga& vga, uint16_t width,
                                                        uint16_t height) {
    std::vector<std::vector<uint8_t>> pictures;
    const uint32_t top = (200u - height) / 2, left = (320u - width) / 2;
    for (const ShownPicture& shown : vga.shown()) {
        std::vector<uint8_t> picture;
        for (uint32_t y = top; y < top + height; ++y) {
            const auto line = shown.screen.begin() + static_cast<long>(y * 320 + left);
            picture.insert(picture.end(), line, line + width);
        }
        picture.insert(picture.end(), shown.dac.begin(), shown.dac.end());
        if (pictures.empty() || pictures.back() != picture) {
            pictures.push_back(std::move(picture));
        }
    }
    return pictures;
}

// Puts `bytes` as FILM.QVO beside the files every run finds, and has the monitor keep every
// picture it shows.
inline void load_movie(SimMachine& sim, const std::vector<uint8_t>& bytes, bool with_panel = true) {
    install_player_files(sim, with_panel);
    sim.put_file(MOVIE_NAME, bytes);
    sim.vga.record_shown(true);
}

// Plays the movie that `load_movie` put on the machine, checks what every run must pass, and
// keeps what the run showed (at the picture size given) and played.
inline Played play_loaded_movie(FencedMachine& machine, const RunLimits& limits,
                                uint16_t width = 32, uint16_t height = 8) {
    const SimMachine& sim = machine.sim;
    Played played;
    played.run = run_bounded(machine, MOVIE_NAME, limits);
    expect_clean_end(sim, played.run);
    played.pictures = shown_pictures(sim.vga, width, height);
    played.heard = sim.kit.heard();
    played.err = sim.console.err();
    return played;
}

// Plays `bytes` as FILM.QVO on a fresh machine, with the user's actions (scripted_input.h) if
// any; the pictures are taken at the picture size given (the fixture's, whatever a damaged
// header says).
inline Played play_movie_bytes(const std::vector<uint8_t>& bytes,
                               const std::vector<uint8_t>& actions = {}, RunLimits limits = {},
                               uint16_t width = 32, uint16_t height = 8) {
    FencedMachine machine;
    load_movie(machine.sim, bytes, !actions.empty());
    if (!actions.empty()) {
        limits.quit_at = quit_after_actions(machine, actions);
    }
    return play_loaded_movie(machine, limits, width, height);
}

}  // namespace qivo::test
