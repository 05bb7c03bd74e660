#include "shell/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/movie_writer.h"
#include "movie/movie_reader.h"
#include "platform/sim/sim_machine.h"
#include "player/engine.h"
#include "shell/player.h"
#include "shell/setup_program.h"
#include "shell/speed_test.h"
#include "shell/unreadable_config.h"
#include "sound/audio_stream.h"
#include "sound/sound_device.h"
#include "support/movie_fixtures.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// The fields as one comparable row; the snapshot directory as text.
struct Values {
    unsigned p, i, a, d, m;
    std::string g;
    unsigned s;
    bool operator==(const Values&) const = default;
};

Values values_of(const PlayerConfig& c) {
    return {c.config_p,   c.config_i, c.config_a,
            c.config_d,   c.config_m, std::string(c.snapshot_directory()),
            c.speed_class};
}

std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "P" << v.p << " I" << v.i << " A" << std::hex << v.a << std::dec << " D" << v.d
               << " M" << v.m << " G" << v.g << " S" << v.s;
}

const Values DEFAULTS{0, 7, 0x220, 1, 0, "C:\\", 1};

Values with(Values v, char letter, unsigned value) {
    switch (letter) {
        case 'P':
            v.p = value;
            break;
        case 'I':
            v.i = value;
            break;
        case 'A':
            v.a = value;
            break;
        case 'D':
            v.d = value;
            break;
        case 'M':
            v.m = value;
            break;
        case 'S':
            v.s = value;
            break;
    }
    return v;
}

Values with_dir(Values v, std::string dir) {
    v.g = std::move(dir);
    return v;
}

TEST(Config, ParsesTokensByTheirFirstCharacter) {
    struct Case {
        const char* what;
        std::string text;
        Values expected;
    };
    const Case cases[] = {
        {"empty text", "", DEFAULTS},
        {"line end does not separate", "A220\r\nS2", DEFAULTS},
        {"blank at the start of the line", "A2A0\r\n S2", with(with(DEFAULTS, 'A', 0x2A0), 'S', 2)},
        {"tab separates", "S3\tI5", with(with(DEFAULTS, 'S', 3), 'I', 5)},
        {"blank between letter and number", "S 2", with(DEFAULTS, 'S', 0)},
        {"lower-case letter ignored", "s2 a300 g/x", DEFAULTS},
        {"unknown letters and digits ignored", "X9 9 #S3 =1", DEFAULTS},
        {"zero inside a decimal", "I10", with(DEFAULTS, 'I', 10)},
        {"letter digits in hexadecimal", "A2A0", with(DEFAULTS, 'A', 0x2A0)},
        {"lower-case hexadecimal digits", "Afe", with(DEFAULTS, 'A', 0xFE)},
        {"hexadecimal stops at a non-digit", "A22G0", with(DEFAULTS, 'A', 0x22)},
        {"no digit gives 0", "A D M", with(with(with(DEFAULTS, 'A', 0), 'D', 0), 'M', 0)},
        {"decimal stops at a non-digit", "D12x4", with(DEFAULTS, 'D', 12)},
        {"repeated letter takes the later value", "S3 I4 S2", with(with(DEFAULTS, 'S', 2), 'I', 4)},
        {"P keeps its low 8 bits", "P300", with(DEFAULTS, 'P', 300 % 256)},
        {"others keep their low 16 bits", "I70000 A12345",
         with(with(DEFAULTS, 'I', 70000 % 65536), 'A', 0x2345)},
        {"G takes a path", "GD:\\SNAPS\\ S3", with(with_dir(DEFAULTS, "D:\\SNAPS\\"), 'S', 3)},
        {"G runs over a line end to the next blank", "GC:\\X\r\nS2",
         with_dir(DEFAULTS, "C:\\X\r\nS2")},
        {"G alone is an empty directory", "G", with_dir(DEFAULTS, "")},
        {"leading and trailing blanks", " \t S2  \t", with(DEFAULTS, 'S', 2)},
        {"text ends at a zero byte", std::string("S2\0 S3", 6), with(DEFAULTS, 'S', 2)},
        {"every setting", "P5 I9 A240 D3 M2 GE:\\ S3", {5, 9, 0x240, 3, 2, "E:\\", 3}},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        Configuration configuration(sim.files, sim.console);
        configuration.parse_config(c.text);
        EXPECT_EQ(values_of(configuration.config()), c.expected) << c.what;
    }
}

TEST(Config, NumberReadersAndTokenWalk) {
    EXPECT_EQ(parse_hex("A2a0G", 1), 0x2A0);
    EXPECT_EQ(parse_hex("A", 1), 0);  // at the end of the text
    EXPECT_EQ(parse_decimal("S65536", 1), 0);
    EXPECT_EQ(parse_decimal("S65535", 1), 65535);

    const std::string_view text = "A220 \t S2\r\nI4  ";
    size_t pos = 0;
    ASSERT_TRUE(next_token(text, pos));
    EXPECT_EQ(text.substr(pos), "S2\r\nI4  ");
    EXPECT_FALSE(next_token(text, pos));  // only blanks after the last token
    EXPECT_EQ(pos, text.size());
}

TEST(Config, ReadsTheFirst128BytesOfTheFile) {
    struct Case {
        const char* what;
        std::string file;
        Values expected;
    };
    // 126 bytes of padding and a blank put the next token's first character at byte 128.
    const std::string pad(126, 'x');
    const Case cases[] = {
        {"empty file keeps every default", "", DEFAULTS},
        {"last byte read starts a token", pad + " S27", with(DEFAULTS, 'S', 0)},
        {"a token cut at byte 128", "I7777" + std::string(121, ' ') + "S23",
         with(with(DEFAULTS, 'I', 7777), 'S', 2)},
        {"nothing after byte 128", pad + "  S3", DEFAULTS},
        {"G cut at byte 128", std::string(120, ' ') + "GC:\\SNAPS\\",
         with_dir(DEFAULTS, "C:\\SNAP")},
        {"zero byte ends the text", std::string("S3 I2\0 D9", 9),
         with(with(DEFAULTS, 'S', 3), 'I', 2)},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << c.file;
        Configuration configuration(sim.files, sim.console);
        EXPECT_TRUE(configuration.read_config(CONFIG_FILE_NAME)) << c.what;
        EXPECT_EQ(values_of(configuration.config()), c.expected) << c.what;
        EXPECT_EQ(sim.files.open_files(), 0) << c.what;
    }
}

TEST(Config, DefaultsAreSetAgainOnEveryRead) {
    SimMachine sim;
    Configuration configuration(sim.files, sim.console);
    configuration.parse_config("S3 GD:\\ I9");
    EXPECT_FALSE(configuration.read_config(CONFIG_FILE_NAME));  // no file yet
    EXPECT_EQ(values_of(configuration.config()), DEFAULTS);

    // Found by DOS name without regard to case, in drive C's directory.
    std::ofstream(sim.drive_c_path("kivra3.ini"), std::ios::binary) << "I3";
    configuration.parse_config("S3");
    EXPECT_TRUE(configuration.read_config(CONFIG_FILE_NAME));
    EXPECT_EQ(values_of(configuration.config()), with(DEFAULTS, 'I', 3));
}

TEST(Config, AFileThatCannotBeReadKeepsTheDefaults) {
    SimMachine sim;
    std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << "S3";
    sim.files.faults().fail_reads = true;
    Configuration configuration(sim.files, sim.console);
    EXPECT_TRUE(configuration.read_config(CONFIG_FILE_NAME));  // found, so no speed test
    EXPECT_EQ(values_of(configuration.config()), DEFAULTS);
    EXPECT_EQ(sim.files.open_files(), 0);
}

TEST(Config, ASnapshotDirectoryBeyondTheHostPathLengthIsRefusedNotCut) {
    SimMachine sim;
    Configuration configuration(sim.files, sim.console);
    const std::string fits(SNAPSHOT_DIR_BYTES - 1, 'd');
    configuration.parse_config("G" + fits);
    EXPECT_EQ(configuration.config().snapshot_directory(), fits);
    EXPECT_EQ(sim.console.err(), "");

    configuration.parse_config("GE:\\ S2 G" + fits + "x");
    EXPECT_EQ(configuration.config().snapshot_directory(), "E:\\");
    EXPECT_EQ(configuration.config().speed_class, 2);
    EXPECT_NE(sim.console.err().find("snapshot directory longer than 4095 characters refused"),
              std::string::npos)
        << sim.console.err();
    EXPECT_EQ(sim.console.out(), "");
}

TEST(Config, FormattedSettingsReadBackTheSame) {
    PlayerConfig written;
    written.config_p = 255;
    written.config_i = 65535;
    written.config_a = 0xFFFF;
    written.config_d = 0;
    written.config_m = 12;
    written.speed_class = 3;
    const char* dirs[] = {"C:\\", "", "D:\\MY.SNAPS\\", "/home/u/snaps/"};
    for (const char* dir : dirs) {
        ASSERT_TRUE(written.set_snapshot_dir(dir));
        const auto line = format_config(written);
        ASSERT_TRUE(line) << dir;
        EXPECT_LE(line->size(), CONFIG_READ_BYTES);

        SimMachine sim;
        std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << *line;
        Configuration configuration(sim.files, sim.console);
        ASSERT_TRUE(configuration.read_config(CONFIG_FILE_NAME));
        EXPECT_EQ(values_of(configuration.config()), values_of(written)) << *line;
    }
}

TEST(Config, SettingsThatWouldNotReadBackAreNotFormatted) {
    PlayerConfig config;
    config.speed_class = 3;
    // The line " A220 I7 D1 M0 P0 S3\r\n" and the G take 23 bytes beside the directory.
    const std::string longest(CONFIG_READ_BYTES - 23, 'd');
    ASSERT_TRUE(config.set_snapshot_dir(longest));
    const auto line = format_config(config);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), CONFIG_READ_BYTES);

    const std::string refused[] = {longest + "d", "C:\\MY SNAPS\\", "C:\\A\tB\\", "C:\\A\r\n"};
    for (const std::string& dir : refused) {
        ASSERT_TRUE(config.set_snapshot_dir(dir));
        std::string why;
        EXPECT_FALSE(format_config(config, &why)) << dir;
        EXPECT_FALSE(why.empty()) << dir;
    }
}

// --- The configuration step on the simulated machine -------------------------------------------

// The playback subsystems wired as the run wires them, with the sound device set up first, and
// the run's side of the configuration step.
class SpeedTestRig : public SpeedTestHost {
public:
    SpeedTestRig() {
        reader.set_listener(&audio);
        EXPECT_TRUE(sound.setup_sound());
        // The setup program, as the player finds it on the simulated machine.
        sim.files.command_handler = [this](std::string_view command) {
            errors_when_setup_ran.push_back(errors.code());
            const std::string_view program = "KV3SETUP ";
            if (!write_config || command.substr(0, program.size()) != program) {
                return 0;
            }
            const std::string_view args[] = {command.substr(program.size())};
            std::istringstream in;
            std::ostringstream out, err;
            return run_setup(args, sim.files, SetupIo{in, out, err, false});
        };
    }
    ~SpeedTestRig() override { sound.shutdown_sound(); }

    void enter_graphics_mode() override { screen.enter_graphics_mode(); }
    void enter_text_mode() override { screen.set_video_mode(VIDEO_MODE_TEXT); }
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
        engine.stop_playback();
        reader.close_movie_file();
    }
    void print_banner() override { sim.console.write_out("BANNER\n"); }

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

    bool write_config = true;
    int allocations = 0;
    std::vector<ErrorCode> errors_when_setup_ran;
};

constexpr uint32_t TEST_FRAMES = 8;
constexpr size_t SAMPLES_PER_FRAME = 1470;  // one frame at 15 frames a second

// A test movie of key frames, each with its own picture and a frame's sound.
void put_test_movie(SpeedTestRig& rig, const char* name, uint16_t width, uint16_t height) {
    MovieWriter movie(width, height);
    for (uint32_t i = 0; i < TEST_FRAMES; ++i) {
        const auto seed = static_cast<uint8_t>(i * 7);
        movie.add_key_frame(test::grey_palette(), test::pattern_picture(width, height, seed),
                            test::sample_ramp(SAMPLES_PER_FRAME, seed));
    }
    movie.write(rig.sim.cwd_path(name));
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
    for (const Case& c : cases) {
        SpeedTestRig rig;
        if (c.single_present) {
            put_test_movie(rig, SINGLE_TEST_MOVIE, 64, 32);
        }
        if (c.double_present) {
            put_test_movie(rig, DOUBLE_TEST_MOVIE, 160, 96);
        }
        rig.sim.costs.file_byte_read = c.byte_read_cost;

        EXPECT_TRUE(rig.speed_test.ensure_config()) << c.what;

        EXPECT_EQ(rig.sim.files.commands_run(), std::vector<std::string>{c.command}) << c.what;
        // The first failure stays recorded up to the setup program; the read file clears it.
        EXPECT_EQ(rig.errors_when_setup_ran, std::vector<ErrorCode>{c.error_at_setup}) << c.what;
        EXPECT_TRUE(rig.errors.ok()) << c.what;
        const std::string class_written(1, c.command[9]);
        EXPECT_EQ(rig.configuration.config().speed_class, std::stoi(class_written)) << c.what;
        // Back in text mode with the banner before the setup program; nothing left playing.
        EXPECT_EQ(rig.sim.vga.mode(), VIDEO_MODE_TEXT) << c.what;
        EXPECT_EQ(rig.sim.console.out(), "BANNER\n") << c.what;
        EXPECT_EQ(rig.sim.kit.samples_in_use(), 0) << c.what;
        EXPECT_EQ(rig.sim.files.open_files(), 0) << c.what;
    }
}

TEST(ConfigurationStep, TestMoviesPlayThroughInPlayModeWithTheirSound) {
    SpeedTestRig rig;
    put_test_movies(rig);
    EXPECT_EQ(rig.speed_test.measure_speed_class(), SPEED_DOUBLE) << rig.sim.console.err();
    EXPECT_EQ(rig.engine.play_mode(), QUIT);
    // Both movies were heard from their first frame to their last, paced by the sound.
    EXPECT_GE(rig.sim.kit.heard().size(), 2 * (TEST_FRAMES - 1) * SAMPLES_PER_FRAME);
    EXPECT_GE(rig.sim.clock.now(), 2 * (TEST_FRAMES - 1) * NANOS_PER_SECOND / 15);
    // DOUBLE.TST's last picture is on the screen, centred.
    const std::vector<uint8_t> last =
        test::pattern_picture(160, 96, static_cast<uint8_t>((TEST_FRAMES - 1) * 7));
    const uint8_t* screen = rig.sim.vga.screen();
    for (size_t y = 0; y < 96; ++y) {
        ASSERT_TRUE(std::equal(last.begin() + static_cast<long>(y * 160),
                               last.begin() + static_cast<long>((y + 1) * 160),
                               screen + (52 + y) * 320 + 80))
            << "line " << y;
    }
    EXPECT_EQ(rig.allocations, 1);

    // The slow machine's result comes from late passes, not from an error.
    SpeedTestRig slow;
    put_test_movies(slow);
    slow.sim.costs.file_byte_read = 6'000;
    EXPECT_EQ(slow.speed_test.measure_speed_class(), SPEED_SINGLE);
    EXPECT_TRUE(slow.errors.ok());
    EXPECT_GT(slow.engine.late_count(), 0);
}

TEST(ConfigurationStep, APresentFileIsReadWithoutATest) {
    for (const char* file : {"", "S2"}) {
        SpeedTestRig rig;
        put_test_movies(rig);
        std::ofstream(rig.sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << file;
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
        rig.write_config = false;
        if (!c.program_found) {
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
        c.make(rig.sim);

        EXPECT_FALSE(rig.speed_test.ensure_config());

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
            rig.sim.files.command_handler = [&rig](std::string_view) {
                rig.sim.console.break_at(rig.sim.clock.now());
                return 128 + 15;
            };
        } else {
            rig.sim.console.break_at(NANOS_PER_SECOND / 5);
        }

        EXPECT_FALSE(rig.speed_test.ensure_config());

        EXPECT_EQ(rig.sim.files.commands_run().size(), during_setup ? 1u : 0u);
        EXPECT_TRUE(rig.errors.ok());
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
