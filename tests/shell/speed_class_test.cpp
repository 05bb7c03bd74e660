/*
 * Tests SpeedTest's configuration step: when C:\KIVRA3.INI is missing it plays SINGLE.TST and
 * DOUBLE.TST through the real reader, presenter, sound and engine, turns whether they kept pace
 * with their sound into a speed class, runs "KV3SETUP n", and reads the file that program writes.
 * SpeedTestRig wires those subsystems, supplies the host callbacks, and answers commands by
 * calling run_setup in this process. The simulated cost of reading a byte sets how fast the
 * machine seems; each case then checks the command run, the class read back, and that nothing is
 * left playing or open.
 */
#include "shell/speed_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec/movie_writer.h"
#include "movie/movie_reader.h"
#include "platform/sim/sim_machine.h"
#include "player/engine.h"
#include "shell/config.h"
#include "shell/player.h"
#include "shell/setup_program.h"
#include "shell/unreadable_config.h"
#include "sound/audio_stream.h"
#include "sound/sound_device.h"
#include "support/movie_fixtures.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo {
namespace {

// The playback subsystems wired as the run wires them, with the sound device set up first, and
// the run's side of the configuration step.
class SpeedTestRig : public SpeedTestHost {
public:
    // The reader reports to the audio stream, and the sound device is set up before any test movie
    // plays; the destructor shuts it down again.
    SpeedTestRig() {
        reader.set_listener(&audio);
        EXPECT_TRUE(sound.setup_sound());
        // The setup program, as the player finds it on the simulated machine.
        sim.files.command_handler = [this](std::string_view command) {
            // Records the error code standing at the moment the setup program starts, so tests can
            // see which failure of the speed test was still raised then.
            errors_when_setup_ran.push_back(errors.code());
            const std::string_view program = "KV3SETUP ";
            // Any other command, or any command while write_config is off, returns status 0
            // without writing, like a setup program that ends well but writes nothing.
            if (!write_config || command.substr(0, program.size()) != program) {
                return 0;
            }
            // Everything after the prefix is the one argument: "KV3SETUP 2" passes "2".
            const std::string_view args[] = {command.substr(program.size())};
            std::istringstream in;
            std::ostringstream out, err;
            // Run without a terminal and with empty input, so it asks nothing and writes the
            // defaults with the class.
            return run_setup(args, sim.files, SetupIo{in, out, err, false});
        };
    }
    ~SpeedTestRig() override { sound.shutdown_sound(); }

    void enter_graphics_mode() override { screen.enter_graphics_mode(); }
    void enter_text_mode() override { screen.set_video_mode(VIDEO_MODE_TEXT); }
    // Counts every call; on success the presenter's pictures and the reader's playback state are
    // reset so the next test movie starts afresh.
    bool allocate_playback_memory() override {
        ++allocations;
        if (!reader.alloc_ring_area()) {
            errors.raise(ERR_READ_BUFFER, "playback memory");
            return false;
        }
        presenter.reset_pictures();
        reader.reset_playback_state();
        return true;
    }
    void close_movie() override {
        // The engine stops before the reader closes the movie file it plays from.
        engine.stop_playback();
        reader.close_movie_file();
    }
    void print_banner() override { sim.console.write_out("BANNER\n"); }

    // Members are built in the order declared, and later ones take references to earlier ones (the
    // error record to the console, the reader to the error record and play list, the speed test to
    // all of them and to this rig), so this order must be kept.
    SimMachine sim;
    ErrorRecord errors{sim.console};
    PlayList play_list{sim.files, errors};
    MovieReader reader{sim.machine(), errors, play_list};
    Screen screen{sim.vga};
    Presenter presenter{sim.vga, screen, reader.layout(), reader.playback()};
    SoundDevice sound{sim.kit, sim.console};
    AudioStream audio{sim.kit, sim.clock, sound, reader.playback()};
    Engine engine{reader, presenter, audio, play_list, errors, sim.clock};
    Configuration configuration{sim.files, sim.console};
    SpeedTest speed_test{configuration, sim.files, sim.console, errors,
                         play_list,     reader,    engine,      *this};

    // When false, the command handler writes nothing; the setup-writes-nothing test uses this.
    bool write_config = true;
    int allocations = 0;
    std::vector<ErrorCode> errors_when_setup_ran;
};

constexpr uint32_t TEST_FRAMES = 8;
// At 15 frames a second, 1470 samples a frame make 22050 samples a second.
constexpr size_t SAMPLES_PER_FRAME = 1470;  // one frame at 15 frames a second

// A test movie of key frames, each with its own picture and a frame's sound; in the current
// directory, or where the machine keeps the player's own files.
void put_test_movie(SpeedTestRig& rig, const char* name, uint16_t width, uint16_t height,
                    bool kept = false) {
    MovieWriter movie(width, height);
    for (uint32_t i = 0; i < TEST_FRAMES; ++i) {
        // Seeds 0, 7, 14 up to 49 give each frame its own picture and sound; the last, 49, is
        // redrawn below to check the screen.
        const auto seed = static_cast<uint8_t>(i * 7);
        movie.add_key_frame(test::grey_palette(), test::pattern_picture(width, height, seed),
                            test::sample_ramp(SAMPLES_PER_FRAME, seed));
    }
    // When kept, the movie goes under the machine's data path, where the player keeps its own
    // files; otherwise into the current directory.
    movie.write(kept ? rig.sim.data_path(name) : rig.sim.cwd_path(name));
}

// SINGLE.TST small; DOUBLE.TST with four times its bytes a frame.
void put_test_movies(SpeedTestRig& rig) {
    put_test_movie(rig, SINGLE_TEST_MOVIE, 64, 32);
    put_test_movie(rig, DOUBLE_TEST_MOVIE, 160, 96);
}

TEST(ConfigurationStep, SpeedClassFromTheTestMoviesGoesToTheSetupProgram) {
    struct Case {
        const char* what;
        bool single_present;
        bool double_present;
        Nanos byte_read_cost;
        const char* command;
        ErrorCode error_at_setup;
    };
    // Reading a frame of SINGLE.TST at 6 us a byte takes about 26 ms of its 67 ms of sound;
    // a frame of DOUBLE.TST takes about 105 ms.
    const Case cases[] = {
        {"no test movies", false, false, 2, "KV3SETUP 1", ERR_VIDEO_OPEN},
        {"no DOUBLE.TST", true, false, 2, "KV3SETUP 2", ERR_VIDEO_OPEN},
        {"both play in time", true, true, 2, "KV3SETUP 3", ERR_NONE},
        {"too slow for DOUBLE.TST", true, true, 6'000, "KV3SETUP 2", ERR_NONE},
        {"too slow for both", true, true, 40'000, "KV3SETUP 1", ERR_NONE},
    };
    // At 40,000 ns a byte even a SINGLE.TST frame takes about 26 × 40,000 / 6,000 ≈ 173 ms, well
    // over its 67 ms of sound, so the class is 1; at 2 ns both movies fit and the class is 3.
    for (const Case& c : cases) {
        SpeedTestRig rig;
        if (c.single_present) {
            put_test_movie(rig, SINGLE_TEST_MOVIE, 64, 32);
        }
        if (c.double_present) {
            put_test_movie(rig, DOUBLE_TEST_MOVIE, 160, 96);
        }
        // The simulated time to read one byte from a file, which sets how fast this machine
        // appears.
        rig.sim.costs.file_byte_read = c.byte_read_cost;

        // True in every case, because the rig's setup program writes the file and the step can
        // read it back.
        EXPECT_TRUE(rig.speed_test.ensure_config()) << c.what;

        EXPECT_EQ(rig.sim.files.commands_run(), std::vector<std::string>{c.command}) << c.what;
        // The first failure stays recorded up to the setup program; the read file clears it.
        EXPECT_EQ(rig.errors_when_setup_ran, std::vector<ErrorCode>{c.error_at_setup}) << c.what;
        EXPECT_TRUE(rig.errors.ok()) << c.what;
        // Index 9 is the digit after the nine characters of "KV3SETUP ".
        const std::string class_written(1, c.command[9]);
        EXPECT_EQ(rig.configuration.config().speed_class, std::stoi(class_written)) << c.what;
        // Back in text mode with the banner before the setup program; nothing left playing.
        EXPECT_EQ(rig.sim.vga.mode(), VIDEO_MODE_TEXT) << c.what;
        EXPECT_EQ(rig.sim.console.out(), "BANNER\n") << c.what;
        // No sound samples held and no file left open once the step ends.
        EXPECT_EQ(rig.sim.kit.samples_in_use(), 0) << c.what;
        EXPECT_EQ(rig.sim.files.open_files(), 0) << c.what;
    }
}

TEST(ConfigurationStep, TestMoviesPlayThroughInPlayModeWithTheirSound) {
    SpeedTestRig rig;
    put_test_movies(rig);
    // With the read cost the simulated machine starts with, both movies keep pace.
    EXPECT_EQ(rig.speed_test.measure_speed_class(), SPEED_DOUBLE) << rig.sim.console.err();
    // The engine ends in QUIT once the second movie has played.
    EXPECT_EQ(rig.engine.play_mode(), PlayMode::QUIT);
    // Both movies were heard from their first frame to their last, paced by the sound.
    EXPECT_GE(rig.sim.kit.heard().size(), 2 * (TEST_FRAMES - 1) * SAMPLES_PER_FRAME);
    EXPECT_GE(rig.sim.clock.now(), 2 * (TEST_FRAMES - 1) * NANOS_PER_SECOND / 15);
    // DOUBLE.TST's last picture is on the screen, centred.
    const std::vector<uint8_t> last =
        test::pattern_picture(160, 96, static_cast<uint8_t>((TEST_FRAMES - 1) * 7));
    const uint8_t* screen = rig.sim.vga.screen();
    for (size_t y = 0; y < 96; ++y) {
        // Row y of the picture sits 52 + y lines down and 80 = (320 − 160) / 2 pixels in, on a
        // screen 320 bytes a line.
        ASSERT_TRUE(std::equal(last.begin() + static_cast<long>(y * 160),
                               last.begin() + static_cast<long>((y + 1) * 160),
                               screen + (52 + y) * 320 + 80))
            << "line " << y;
    }
    // Playback memory is taken once for both test movies.
    EXPECT_EQ(rig.allocations, 1);

    // The slow machine's result comes from late passes, not from an error.
    SpeedTestRig slow;
    put_test_movies(slow);
    slow.sim.costs.file_byte_read = 6'000;
    EXPECT_EQ(slow.speed_test.measure_speed_class(), SPEED_SINGLE);
    EXPECT_TRUE(slow.errors.ok());
    // late_count above zero shows the engine counted frames behind their sound.
    EXPECT_GT(slow.engine.late_count(), 0);
}

TEST(ConfigurationStep, TestMoviesAreFoundWhereThePlayerKeepsItsFilesAndNamedWhenNowhere) {
    SpeedTestRig kept;
    put_test_movie(kept, SINGLE_TEST_MOVIE, 64, 32, /*kept=*/true);
    put_test_movie(kept, DOUBLE_TEST_MOVIE, 160, 96, /*kept=*/true);
    // Both movies are found under the data path, and nothing is written to standard error.
    EXPECT_EQ(kept.speed_test.measure_speed_class(), SPEED_DOUBLE) << kept.sim.console.err();
    EXPECT_EQ(kept.sim.console.err(), "");

    // Nowhere: the test fails as it always did, and standard error says where it looked.
    SpeedTestRig none;
    EXPECT_EQ(none.speed_test.measure_speed_class(), SPEED_SLOW);
    EXPECT_EQ(none.errors.code(), ERR_VIDEO_OPEN);
    const std::string said = none.sim.console.err();
    // The message opens standard error and names both the current directory and the data path's
    // folder.
    EXPECT_EQ(said.find("qivo: test movie SINGLE.TST: not in the current directory or " +
                        none.sim.data_path(SINGLE_TEST_MOVIE).parent_path().string() +
                        "; the speed test cannot pass it\n"),
              0u)
        << said;
}

TEST(ConfigurationStep, APresentFileIsReadWithoutATest) {
    // An empty file and one holding S2: each is present, so it is read as it stands and no movie
    // plays; the empty one gives the default class 1.
    for (const char* file : {"", "S2"}) {
        SpeedTestRig rig;
        put_test_movies(rig);
        std::ofstream(rig.sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << file;
        // An earlier error that reading the present file must clear.
        rig.errors.raise(ERR_VIDEO_OPEN, "earlier");

        EXPECT_TRUE(rig.speed_test.ensure_config());

        EXPECT_TRUE(rig.errors.ok());
        EXPECT_TRUE(rig.sim.files.commands_run().empty());
        EXPECT_EQ(rig.allocations, 0);
        EXPECT_EQ(rig.sim.console.out(), "");
        EXPECT_TRUE(rig.sim.kit.heard().empty());
        EXPECT_EQ(rig.configuration.config().speed_class, file[0] == 'S' ? 2 : 1);
    }
}

TEST(ConfigurationStep, ClassTwoWithoutItsMovieReadsItsPlayList) {
    SpeedTestRig rig;
    std::ofstream(rig.sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << "S2\r\n";
    rig.sim.put_file("SINGLE.LST", "A.QVO\r\nB.QVO\r\n");
    ASSERT_TRUE(rig.speed_test.ensure_config());

    Player player(rig.sim.machine());
    const std::string name =
        player.choose_name(std::nullopt, rig.configuration.config().speed_class);
    EXPECT_EQ(name, "SINGLE.LST");
    EXPECT_FALSE(names_single_movie(name));
    ASSERT_TRUE(player.play_list().read_play_list(name));
    // Two entries give a last index of 1.
    EXPECT_EQ(player.play_list().list_last(), 1);
}

TEST(ConfigurationStep, ASetupProgramThatWritesNothingEndsTheRun) {
    struct Case {
        const char* what;
        bool program_found;
        const char* reason;
    };
    const Case cases[] = {
        {"setup writes nothing", true, "KV3SETUP 1, which ended with status 0"},
        {"setup not found", false, "KV3SETUP 1, which could not be run: "},
    };
    for (const Case& c : cases) {
        SpeedTestRig rig;
        // The setup program ends without writing the file.
        rig.write_config = false;
        if (!c.program_found) {
            // With no handler the command cannot run at all, and its reason follows "could not be
            // run: ".
            rig.sim.files.command_handler = nullptr;
        }

        EXPECT_FALSE(rig.speed_test.ensure_config()) << c.what;

        EXPECT_EQ(rig.sim.files.commands_run().size(), 1u) << c.what;
        EXPECT_EQ(rig.sim.console.out(),
                  "BANNER\nThe setup program did not write C:\\KIVRA3.INI; the player cannot "
                  "start without it.\n")
            << c.what;
        EXPECT_NE(rig.sim.console.err().find("qivo: configuration C:\\KIVRA3.INI: still missing "
                                             "after " +
                                             std::string(c.reason)),
                  std::string::npos)
            << rig.sim.console.err();
        EXPECT_EQ(rig.sim.vga.mode(), VIDEO_MODE_TEXT) << c.what;
    }
}

TEST(ConfigurationStep, WithoutPlaybackMemoryNoTestIsPlayed) {
    SpeedTestRig rig;
    put_test_movies(rig);
    // Memory refused: no test movie plays, the class falls to 1, and ERR_READ_BUFFER is still
    // raised when the setup program runs.
    rig.sim.memory.refuse = true;
    EXPECT_TRUE(rig.speed_test.ensure_config());
    EXPECT_EQ(rig.sim.files.commands_run(), std::vector<std::string>{"KV3SETUP 1"});
    EXPECT_EQ(rig.errors_when_setup_ran, std::vector<ErrorCode>{ERR_READ_BUFFER});
    EXPECT_TRUE(rig.sim.kit.heard().empty());
    EXPECT_TRUE(rig.errors.ok());
}

TEST(ConfigurationStep, AFileThatIsThereButCannotBeReadIsNeitherMeasuredNorReplaced) {
    for (const test::UnreadableConfig& c : test::UNREADABLE_CONFIGS) {
        SCOPED_TRACE(c.what);
        SpeedTestRig rig;
        put_test_movies(rig);
        // Made after the test movies, so they are there but must not be played.
        c.make(rig.sim);

        EXPECT_FALSE(rig.speed_test.ensure_config());

        // Neither measured nor replaced: no command, no memory taken, no sound.
        EXPECT_TRUE(rig.sim.files.commands_run().empty());
        EXPECT_EQ(rig.allocations, 0);
        EXPECT_TRUE(rig.sim.kit.heard().empty());
        EXPECT_EQ(rig.sim.console.out(),
                  "C:\\KIVRA3.INI cannot be read; the player cannot start without it.\n");
        EXPECT_EQ(rig.sim.console.err(),
                  "qivo: configuration C:\\KIVRA3.INI: " + std::string(c.reason) + "\n");
    }
}

TEST(ConfigurationStep, ABreakEndsTheStepWithoutSettingsOrMessages) {
    // During the first test movie; or while the setup program runs, which the break ends
    // before it has written anything.
    for (const bool during_setup : {false, true}) {
        SCOPED_TRACE(during_setup ? "during the setup program" : "during the speed test");
        SpeedTestRig rig;
        put_test_movies(rig);
        if (during_setup) {
            // The break arrives while the setup program runs; the handler returns a failing status
            // without writing anything.
            rig.sim.files.command_handler = [&rig](std::string_view) {
                rig.sim.console.break_at(rig.sim.clock.now());
                return 128 + 15;
            };
        } else {
            // A break at 0.2 s of simulated time, during the first test movie.
            rig.sim.console.break_at(NANOS_PER_SECOND / 5);
        }

        EXPECT_FALSE(rig.speed_test.ensure_config());

        EXPECT_EQ(rig.sim.files.commands_run().size(), during_setup ? 1u : 0u);
        EXPECT_TRUE(rig.errors.ok());
        // Text mode restored and no samples held, although the step was cut short.
        EXPECT_EQ(rig.sim.vga.mode(), VIDEO_MODE_TEXT);
        EXPECT_EQ(rig.sim.kit.samples_in_use(), 0);
        // Nothing said: the run that asked to end closes as a quit run does.
        EXPECT_EQ(rig.sim.console.out(), during_setup ? "BANNER\n" : "");
        EXPECT_EQ(rig.sim.console.err(), "");
        if (!during_setup) {
            EXPECT_LT(rig.sim.clock.now(), NANOS_PER_SECOND * 3 / 10);  // ended at the break
        }
    }
}

}  // namespace
}  // namespace qivo
