#include "shell/player.h"

#include <optional>
#include <string>

namespace qivo {

bool names_single_movie(std::string_view name) {
    // Only the file's own name tells: the dots of "..\FILMS\" or "my.films/" say nothing of it.
    const size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos) {
        name.remove_prefix(cut + 1);
    }
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size()) {
        return false;
    }
    return name[dot + 1] == 'q' || name[dot + 1] == 'Q';
}

Player::Player(const Machine& machine)
    : machine_(machine),
      errors_(machine.console),
      play_list_(machine.files, errors_),
      reader_(machine_, errors_, play_list_),
      screen_(machine.vga),
      presenter_(machine.vga, screen_, reader_.layout(), reader_.playback()),
      sound_(machine.kit, machine.console),
      audio_(machine.kit, machine.interrupts, sound_, reader_.playback()),
      engine_(reader_, presenter_, audio_, play_list_, errors_, machine.interrupts),
      snapshot_(machine.files, screen_, machine.console, DEFAULT_SNAPSHOT_DIR),
      panel_image_(machine.files),
      panel_(machine.console, machine.mouse, screen_, engine_, presenter_, audio_, snapshot_,
             panel_image_),
      configuration_(machine.files, machine.console),
      speed_test_(configuration_, machine.files, machine.console, errors_, play_list_, reader_,
                  engine_, *this) {
    reader_.set_listener(&audio_);
    presenter_.set_pointer_guard(&panel_);
    engine_.set_input(&panel_);
}

void Player::print_banner() {
    machine_.console.write_out(std::string(PRODUCT_LINE) + "\n");
    machine_.console.write_out(
        "Plays 320x200 movies with their sound; Space shows the controls.\n");
    machine_.console.write_out("Free software for collectors of digital video. No warranty.\n");
}

std::string Player::choose_name(std::optional<std::string_view> argument, uint16_t speed_class) {
    if (argument) {
        return std::string(*argument);
    }
    struct Demonstration {
        uint16_t speed_class;
        const char* movie;
        const char* list;
    };
    static constexpr Demonstration DEMONSTRATIONS[] = {
        {SPEED_SLOW, "SLOW.QVO", "SLOW.LST"},
        {SPEED_SINGLE, "SINGLE.QVO", "SINGLE.LST"},
        {SPEED_DOUBLE, "DOUBLE.QVO", "DOUBLE.LST"},
    };
    for (const Demonstration& demo : DEMONSTRATIONS) {
        if (demo.speed_class == speed_class) {
            return find_demonstration(demo.movie, demo.list);
        }
    }
    return {};
}

std::string Player::find_demonstration(const char* movie, const char* list) {
    // The current directory decides first, as it always did: its movie, else its play list.
    // Only when it holds neither are the player's own places asked, the movie first again. A
    // demonstration found nowhere leaves the play list's name, whose reading then fails.
    Files& files = machine_.files;
    if (!files.find_files(movie).empty()) {
        return movie;
    }
    if (files.find_files(list).empty()) {
        for (const char* name : {movie, list}) {
            if (std::optional<std::string> found = files.find_data_file(name)) {
                return *found;
            }
        }
    }
    return list;
}

bool Player::allocate_playback_memory() {
    // The block is taken once and kept for the run; every caller gets the start state.
    if (!reader_.alloc_ring_area()) {
        errors_.raise(ERR_READ_BUFFER, "playback memory",
                      "192 KB of conventional memory not available");
        return false;
    }
    presenter_.reset_pictures();
    reader_.reset_playback_state();
    return true;
}

void Player::close_movie() {
    engine_.stop_playback();
    reader_.close_movie_file();
}

int Player::run(std::optional<std::string_view> argument) {
    print_banner();
    // The sound device comes first, so that it is ready for the speed test's movies.
    if (!sound_.setup_sound()) {
        return EXIT_ERROR;
    }
    // Without a configuration after one run of the setup program the run ends; the
    // configuration step has said why. Ended from outside during that step, the run closes as
    // a run that was quit does.
    if (!speed_test_.ensure_config()) {
        if (machine_.console.break_requested()) {
            shutdown();
            return EXIT_OK;
        }
        sound_.shutdown_sound();
        return EXIT_ERROR;
    }
    snapshot_.set_snapshot_dir(std::string(configuration_.config().snapshot_directory()));

    panel_.load_panel();  // without vcr.pcx the run goes on without panel and mouse
    screen_.enter_graphics_mode();
    panel_.enable_pointer();
    if (allocate_playback_memory()) {
        movie_name_ = choose_name(argument, configuration_.config().speed_class);
        if (!argument && movie_name_.empty()) {
            refuse_speed_class();
        } else if (names_single_movie(movie_name_)) {
            play_list_.set_single_movie(movie_name_.c_str());
        } else {
            play_list_.read_play_list(movie_name_);
        }
        if (errors_.ok()) {
            engine_.play_loop();
        }
    }

    shutdown();
    return errors_.ok() ? EXIT_OK : EXIT_ERROR;
}

void Player::refuse_speed_class() {
    // No demonstration suits a class outside 1 to 3, and the run ends with the play list's
    // error as the empty name would give it; the line on standard error says which setting of
    // which file to mend instead of naming an empty play list.
    std::string setting = configuration_.speed_class_setting();
    if (setting.empty()) {
        setting = "S" + std::to_string(configuration_.config().speed_class);
    }
    errors_.raise(
        ERR_LIST_OPEN, "configuration " + std::string(CONFIG_FILE_NAME),
        "speed class " + setting + " is not S1, S2 or S3, so there is no demonstration to play");
}

void Player::shutdown() {
    screen_.set_video_mode(VIDEO_MODE_TEXT);
    play_list_.close_play_list();
    close_movie();
    panel_.release();
    if (errors_.ok()) {
        print_banner();
    } else {
        machine_.console.write_out(std::string(error_text(errors_.code())) + "\n");
    }
    sound_.shutdown_sound();
}

}  // namespace qivo
