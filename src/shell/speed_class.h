// The configuration step of the run: read "C:\KIVRA3.INI"; when it is missing, measure the
// machine's speed by playing the test movies "SINGLE.TST" and "DOUBLE.TST", run the setup
// program "KV3SETUP <class>" and look for the file again.
//
// One setup run per start: a setup program that cannot be run, or that leaves no file behind,
// ends the run with a message instead of starting it over and over.
#pragma once

#include <cstdint>
#include <string>

#include "shell/config.h"

namespace qivo {

class Console;
class Engine;
class ErrorRecord;
class Files;
class MovieReader;
class PlayList;

// What the configuration step needs of the run that owns it.
class SpeedTestHost {
public:
    virtual ~SpeedTestHost() = default;
    virtual void enter_graphics_mode() = 0;
    virtual void enter_text_mode() = 0;  // video mode 3
    virtual bool allocate_playback_memory() = 0;
    virtual void close_movie() = 0;
    virtual void print_banner() = 0;
};

inline constexpr const char* SINGLE_TEST_MOVIE = "SINGLE.TST";
inline constexpr const char* DOUBLE_TEST_MOVIE = "DOUBLE.TST";

class SpeedTest {
public:
    // The sound device must be set up before ensure_config: the test movies advance only
    // through its completions.
    SpeedTest(Configuration& configuration, Files& files, Console& console, ErrorRecord& errors,
              PlayList& play_list, MovieReader& reader, Engine& engine, SpeedTestHost& host);

    // Reads the configuration, measuring and running the setup program first when the file is
    // missing. True with the configuration read, the screen in text mode and the error record
    // clear. False when the file is still missing after the setup program ran, or is there but
    // cannot be read: the message is on standard output and standard error, and the run is to
    // end with an error status. False too, in text mode with the error record clear and nothing
    // said, when a break from outside ended the speed test or the setup program: the run is to
    // end as a quit run does.
    bool ensure_config();

    // Plays one test movie in PLAY mode to its end, or until an error is recorded or a break
    // is requested. No key or mouse is polled.
    void play_test_movie(const char* name);

    // The class the test movies give: 1 when "SINGLE.TST" fails or falls behind its sound, 2
    // when only "DOUBLE.TST" does, 3 when both play through. Leaves the first failure recorded.
    uint16_t measure_speed_class();

private:
    bool end_on_break();

    Configuration& configuration_;
    Files& files_;
    Console& console_;
    ErrorRecord& errors_;
    PlayList& play_list_;
    MovieReader& reader_;
    Engine& engine_;
    SpeedTestHost& host_;
    std::string test_movie_name_;  // the play list refers to it while the test movie plays
};

}  // namespace qivo
