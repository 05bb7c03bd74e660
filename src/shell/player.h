// One run of the player: it owns one instance of every subsystem, wired together on one
// machine, and carries out the run sequence from the banner to the final line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_record.h"
#include "movie/frame_slot.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/machine.h"
#include "player/control_panel.h"
#include "player/engine.h"
#include "player/pcx.h"
#include "shell/config.h"
#include "shell/speed_class.h"
#include "sound/audio_stream.h"
#include "sound/sound_device.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo {

inline constexpr const char* PRODUCT_LINE = "QIVO Digital Video System V3.1221s";

// Exit status of a run: 0 when it ended well, 1 when it ended with an error.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;

// A name whose file name (what follows its last '\', '/' or ':') has 'q' or 'Q' after its first
// '.' is a movie; any other name, one without a '.' included, is read as a play list.
bool names_single_movie(std::string_view name);

class Player : private SpeedTestHost {
public:
    explicit Player(const Machine& machine);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The whole run; `argument` is the command line's first argument, if any. Returns the
    // program's exit status.
    int run(std::optional<std::string_view> argument);

    void print_banner() override;
    bool allocate_playback_memory() override;
    void close_movie() override;

    // The movie or play list name the run chose, or the demonstration for a speed class.
    std::string choose_name(std::optional<std::string_view> argument, uint16_t speed_class);

    ErrorRecord& errors() { return errors_; }
    PlayList& play_list() { return play_list_; }
    MovieReader& reader() { return reader_; }
    Presenter& presenter() { return presenter_; }
    AudioStream& audio() { return audio_; }
    Engine& engine() { return engine_; }
    ControlPanel& panel() { return panel_; }
    PcxSnapshot& snapshot() { return snapshot_; }
    Screen& screen() { return screen_; }
    SoundDevice& sound() { return sound_; }
    const std::string& movie_name() const { return movie_name_; }

    Configuration& configuration() { return configuration_; }

private:
    // The name of a speed class's demonstration: the movie or else the play list.
    std::string find_demonstration(const char* movie, const char* list);
    void enter_graphics_mode() override { screen_.enter_graphics_mode(); }
    void enter_text_mode() override { screen_.set_video_mode(VIDEO_MODE_TEXT); }
    void refuse_speed_class();
    void shutdown();

    // The subsystems, in the order they are built; each is wired to those it calls.
    Machine machine_;
    ErrorRecord errors_;
    PlayList play_list_;
    MovieReader reader_;
    Screen screen_;
    Presenter presenter_;
    SoundDevice sound_;
    AudioStream audio_;
    Engine engine_;
    PcxSnapshot snapshot_;
    PanelImage panel_image_;
    ControlPanel panel_;
    Configuration configuration_;
    SpeedTest speed_test_;

    std::string movie_name_;
};

}  // namespace qivo
