// qivo's options and its configuration file: what each setting does, and what a bad one says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "qivo/options.h"
#include "support/programs.h"

namespace qivo {
namespace {

// One command line and what parsing it must give: error text, the defaults with every parsed
// setting applied, the movie name, and the arguments left after the name.
struct LineCase {
    std::vector<std::string_view> arguments;
    std::string error;  // empty: accepted
    Settings settings;  // the defaults with the options applied
    std::optional<std::string> name;
    std::vector<std::string> ignored;
};

// Builds default Settings and applies one change; the captureless lambdas in the cases convert to
// this function pointer.
Settings with(void (*change)(Settings&)) {
    Settings settings;
    change(settings);
    return settings;
}

TEST(CommandLine, OptionsBeforeTheNameSetTheHostsSettings) {
    const LineCase cases[] = {
        {{}, "", {}, std::nullopt, {}},
        {{"MOVIE.QVO"}, "", {}, "MOVIE.QVO", {}},
        {{"--scale", "crt", "A.QVO"},
         "",
         with([](Settings& s) { s.scale = ScaleMode::CRT; }),
         "A.QVO",
         {}},
        {{"--scale=integer", "--fullscreen", "--mute", "--volume", "40", "--window", "1280x960",
          "SHOW.LST"},
         "",
         with([](Settings& s) {
             s.scale = ScaleMode::INTEGER;
             s.fullscreen = s.mute = true;
             s.volume = 40;
             s.window_width = 1280;
             s.window_height = 960;
         }),
         "SHOW.LST",
         {}},
        {{"--volume=0", "--fullscreen=no"}, "", with([](Settings& s) { s.volume = 0; }), {}, {}},
        // After the name nothing is an option: the single argument plays as it always did.
        {{"A.QVO", "--scale", "crt"}, "", {}, "A.QVO", {"--scale", "crt"}},
        {{"--", "-odd.qvo"}, "", {}, "-odd.qvo", {}},
        {{"--scale", "blurry", "A.QVO"},
         "--scale: \"blurry\" is not a mode (sharp, integer, nearest, crt)",
         {},
         {},
         {}},
        {{"--volume", "101"}, "--volume: \"101\" is not a number from 0 to 100", {}, {}, {}},
        {{"--volume", "-1"}, "--volume: \"-1\" is not a number from 0 to 100", {}, {}, {}},
        {{"--volume"}, "option --volume needs a value", {}, {}, {}},
        {{"--window", "1280*960"},
         "--window: \"1280*960\" is not a size WIDTHxHEIGHT, each from 160 to 16384",
         {},
         {},
         {}},
        {{"--window", "100x100"},
         "--window: \"100x100\" is not a size WIDTHxHEIGHT, each from 160 to 16384",
         {},
         {},
         {}},
        {{"--mute=maybe"}, "--mute: \"maybe\" is not yes or no", {}, {}, {}},
        {{"--zoom", "2"}, "unknown option --zoom", {}, {}, {}},
        {{"-z"}, "unknown option -z", {}, {}, {}},
    };
    // The error is checked first; a case that expects one skips the settings, name and ignored
    // checks.
    for (const LineCase& c : cases) {
        const std::string shown = testing::PrintToString(c.arguments);
        const CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.error, c.error) << shown;
        if (!c.error.empty()) {
            continue;
        }
        Settings settings;
        // Each key and value the parser returns is applied onto fresh defaults and must be
        // accepted, so nothing the parser passes on is later refused.
        for (const auto& [key, value] : line.settings) {
            EXPECT_EQ(apply_setting(settings, key, value), std::nullopt) << shown;
        }
        EXPECT_EQ(settings, c.settings) << shown;
        EXPECT_EQ(line.name, c.name) << shown;
        EXPECT_EQ(line.ignored, c.ignored) << shown;
    }
    // Help is reported both alone and when a movie name follows.
    EXPECT_TRUE(parse_command_line({"--help"}).help);
    EXPECT_TRUE(parse_command_line({"-h", "A.QVO"}).help);
}

// A configuration directory of the test's own.
class ConfigFileTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is overwritten to the test's own directory, so config_file_path resolves
    // inside it.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        // The qivo subdirectory is made so that write can create the file in it.
        std::filesystem::create_directories(dir_.path() / "qivo");
    }
    std::filesystem::path file() const { return dir_.path() / "qivo" / "qivo.conf"; }
    // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
    // before it is read.
    void write(const std::string& text) { std::ofstream(file()) << text; }

    test::TempDir dir_;
};

TEST_F(ConfigFileTest, EachBadLineIsWarnedAboutByNumberAndIgnored) {
    // The file path must follow from the environment set in SetUp.
    ASSERT_EQ(config_file_path(), file());
    write(
        "# how qivo shows movies here\n"
        "\n"
        "scale = integer\n"
        "  fullscreen=yes  \n"
        "window = 800x600\n"
        "volume = 250\n"
        "zoom = 2\n"
        "just some words\n"
        "mute = maybe\n"
        "Mute = On\n"
        "scale = Nearest\n");
    std::vector<std::string> warnings;
    Settings settings;
    read_config_file(file(), settings, [&](const std::string& w) { warnings.push_back(w); });

    // Each warning names the file and the line number after a colon.
    const std::string at = file().string() + ":";
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            at + "6: volume: \"250\" is not a number from 0 to 100; the line is "
                                 "ignored",
                            at + "7: unknown key \"zoom\"; the line is ignored",
                            at + "8: not a \"key = value\" line; it is ignored",
                            at + "9: mute: \"maybe\" is not yes or no; the line is ignored",
                        }));
    EXPECT_EQ(settings, with([](Settings& s) {
                  s.scale = ScaleMode::NEAREST;  // the last line for a key wins
                  s.fullscreen = true;
                  s.window_width = 800;
                  s.window_height = 600;
                  s.mute = true;
              }));
}

TEST_F(ConfigFileTest, TheCommandLineWinsOverTheFile) {
    // The file sets both scale and volume; the command line overrides only volume.
    write("scale = crt\nvolume = 30\n");
    std::vector<std::string> warnings;
    const Settings settings = settings_for(parse_command_line({"--volume", "70", "A.QVO"}),
                                           [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(settings.scale, ScaleMode::CRT);
    EXPECT_EQ(settings.volume, 70);
    // host_options carries the merged settings into the host's display and volume options.
    const HostOptions host = host_options(settings);
    EXPECT_EQ(host.display.scale, ScaleMode::CRT);
    EXPECT_EQ(host.volume_percent, 70);
}

TEST_F(ConfigFileTest, NoFileIsNoSettingsAndAnUnreadableOneIsWarnedAbout) {
    std::vector<std::string> warnings;
    const auto warn = [&](const std::string& w) { warnings.push_back(w); };
    // With no file, the defaults come back and nothing is warned about.
    EXPECT_EQ(settings_for(CommandLine{}, warn), Settings{});
    EXPECT_TRUE(warnings.empty());

    // A directory in the file's place makes the path unreadable as a file.
    std::filesystem::create_directory(file());  // not a file
    EXPECT_EQ(settings_for(CommandLine{}, warn), Settings{});
    EXPECT_EQ(warnings, std::vector<std::string>{file().string() +
                                                 ": cannot be read; qivo goes on without it"});
}

TEST(QivoProgram, AWrongOptionEndsTheRunBeforeAnythingPlays) {
    test::TempDir scratch;
    const test::ProgramRun run =
        test::run_program("qivo", {"--scale", "blurry", "A.QVO"}, scratch.path());
    // A bad option exits with status 2, prints nothing on stdout, and writes one line to stderr
    // that ends by pointing at --help.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "qivo: --scale: \"blurry\" is not a mode (sharp, integer, nearest, crt) (qivo --help "
              "lists the options)\n");
}

}  // namespace
}  // namespace qivo
