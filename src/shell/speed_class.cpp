#include "shell/speed_class.h"

#include <optional>
#include <string>

#include "base/error_record.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "player/engine.h"

namespace qivo {

SpeedTest::SpeedTest(Configuration& configuration, Files& files, Console& console,
                     ErrorRecord& errors, PlayList& play_list, MovieReader& reader, Engine& engine,
                     SpeedTestHost& host)
    : configuration_(configuration),
      files_(files),
      console_(console),
      errors_(errors),
      play_list_(play_list),
      reader_(reader),
      engine_(engine),
      host_(host) {}

void SpeedTest::play_test_movie(const char* name) {
    // A test movie may lie beside the player or where it was installed. One found nowhere is
    // opened by its own name all the same, so that the test fails as it always did; the user
    // learns where it was looked for.
    const std::optional<std::string> found = files_.find_data_file(name);
    if (!found) {
        console_.write_err(std::string("qivo: test movie ") + name + ": " + files_.last_error() +
                           "; the speed test cannot pass it\n");
    }
    test_movie_name_ = found.value_or(name);
    play_list_.set_single_movie(test_movie_name_.c_str());
    if (reader_.open_movie(0)) {
        engine_.begin_playing();
    }
    // No key or mouse is polled: only a break from outside the program ends the test early.
    // At the movie's end pace_play finds no further entry and sets QUIT.
    while (engine_.play_mode() != PlayMode::QUIT && errors_.ok() && !console_.break_requested()) {
        engine_.pace_play();
    }
    play_list_.close_play_list();
}

uint16_t SpeedTest::measure_speed_class() {
    uint16_t speed_class = SPEED_SLOW;
    host_.enter_graphics_mode();
    if (host_.allocate_playback_memory()) {
        // A test passes when its movie plays through with no error and no pass that found the
        // sound run dry; an error recorded earlier fails every later test.
        const auto passed = [this] {
            return errors_.ok() && engine_.late_count() == 0 && !console_.break_requested();
        };
        play_test_movie(SINGLE_TEST_MOVIE);
        if (passed()) {
            speed_class = SPEED_SINGLE;
            play_test_movie(DOUBLE_TEST_MOVIE);
            if (passed()) {
                speed_class = SPEED_DOUBLE;
            }
        }
    }
    return speed_class;
}

bool SpeedTest::end_on_break() {
    // The user ended the run: it was quit, not failed, and a test movie's failure is not the
    // run's. Nothing more is measured, and no setup program runs.
    errors_.clear();
    return false;
}

bool SpeedTest::ensure_config() {
    std::string setup_outcome;  // empty until the setup program has had its one run
    for (;;) {
        if (configuration_.read_config(CONFIG_FILE_NAME)) {
            errors_.clear();
            return true;
        }
        if (!configuration_.file_missing()) {
            // Settings that are there but cannot be read are someone's: neither measured nor
            // written over.
            console_.write_out(std::string(CONFIG_FILE_NAME) +
                               " cannot be read; the player cannot start without it.\n");
            console_.write_err("qivo: configuration " + std::string(CONFIG_FILE_NAME) + ": " +
                               configuration_.open_failure() + "\n");
            return false;
        }
        if (!setup_outcome.empty()) {
            console_.write_out("The setup program did not write " + std::string(CONFIG_FILE_NAME) +
                               "; the player cannot start without it.\n");
            console_.write_err("qivo: configuration " + std::string(CONFIG_FILE_NAME) +
                               ": still missing after " + setup_outcome + "\n");
            return false;
        }
        const uint16_t speed_class = measure_speed_class();
        host_.close_movie();
        host_.enter_text_mode();
        if (console_.break_requested()) {
            return end_on_break();
        }
        host_.print_banner();

        // Only the file decides whether the setup worked; its status tells the user why not.
        const std::string command = "KV3SETUP " + std::to_string(speed_class);
        const int status = files_.run_command(command);
        if (console_.break_requested()) {
            return end_on_break();  // the setup program was ended with the player
        }
        if (status < 0) {
            setup_outcome = command + ", which could not be run: " + files_.last_error();
        } else {
            setup_outcome = command + ", which ended with status " + std::to_string(status);
        }
    }
}

}  // namespace qivo
