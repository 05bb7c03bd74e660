// What the three programs say when they cannot do what they were asked: one line on standard
// error that names the program, the file and the reason; status 2 for a command line that
// cannot be carried out, 1 for any other failure.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "codec/movie_writer.h"
#include "host/host_env.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// Writes a 16x8 grey PNG, every pixel 100, through libpng's simplified API with a row stride of 16
// bytes. The ASSERT only leaves this helper, so a failed write shows up as libpng's message
// followed by the later cases failing.
void write_png_frame(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 8;
    image.format = PNG_FORMAT_GRAY;
    const std::vector<uint8_t> pixels(16 * 8, 100);
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 16, nullptr), 0)
        << image.message;
}

// What one failing run must print: its exit status, the text the single error line starts with,
// and pieces that must appear somewhere in that line.
struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string line_start;          // the program's name and, where there is one, the file
    std::vector<std::string> parts;  // the reason, in the same line
};

// Status 1 is for a named file that cannot be used and 2 for a command line that cannot be carried
// out. The fixtures are a small valid movie, a text file posing as a movie, another posing as a
// sound, and plain_file, a regular file that the output path treats as a folder so that writing
// fails with "Not a directory".
TEST(ProgramMessages, EachFailureIsOneLineWithProgramFileAndReason) {
    test::TempDir dir;
    MovieWriter movie(16, 8);
    movie.add_key_frame(std::vector<uint8_t>(768, 1), std::vector<uint8_t>(128, 2));
    movie.write(dir.path() / "GOOD.QVO");
    write_png_frame(dir.path() / "frame.png");
    std::ofstream(dir.path() / "TEXT.QVO") << "not a movie\n";
    std::ofstream(dir.path() / "text.mp3") << "not a sound either\n";
    std::ofstream(dir.path() / "plain_file") << "x";

    const Case cases[] = {
        {"qvo", {"info", "NONE.QVO"}, 1, "qvo info: NONE.QVO: ", {"No such file or directory"}},
        {"qvo", {"info", "TEXT.QVO"}, 1, "qvo info: TEXT.QVO: ", {"read error video", "header"}},
        {"qvo", {"info"}, 2, "qvo info: ", {"Usage: qvo info MOVIE"}},
        {"qvo", {"info", "GOOD.QVO", "MORE.QVO"}, 2, "qvo info: ", {"'MORE.QVO'"}},
        {"qvo", {"info", "--bogus", "GOOD.QVO"}, 2, "qvo info: ", {"'--bogus'"}},
        {"qvo", {"export", "NONE.QVO", "out"}, 1, "qvo export: NONE.QVO: ", {"No such file"}},
        {"qvo", {"export", "GOOD.QVO"}, 2, "qvo export: ", {"Usage: qvo export [--scale N] MOVIE OUTDIR"}},
        {"qvo",
         {"encode", "frame.png", "-o", "plain_file/x.qvo"},
         1,
         "qvo encode: plain_file/x.qvo: ",
         {"cannot write the movie: Not a directory"}},
        {"qvo",
         {"encode", "frame.png", "--audio", "text.mp3", "-o", "out.qvo"},
         1,
         "qvo encode: text.mp3: ",
         {"cannot read the sound: not a file FFmpeg reads"}},
        {"qvo",
         {"encode", "frame.png", "--audio", "none.wav", "-o", "out.qvo"},
         1,
         "qvo encode: none.wav: ",
         {"No such file or directory"}},
        {"qvo",
         {"encode", "frame.png", "--fps", "0", "-o", "out.qvo"},
         2,
         "qvo encode: ",
         {"--fps"}},
        {"qvo",
         {"encode", "frame.png", "--bogus", "-o", "o.qvo"},
         2,
         "qvo encode: ",
         {"'--bogus'"}},
        {"qvo", {"encode", "frame.png"}, 2, "qvo encode: ", {"-o OUT.QVO"}},
        {"qvo", {"demo", "a", "b"}, 2, "qvo demo: ", {"Usage: qvo demo DIR"}},
        {"qvo", {"panel"}, 2, "qvo panel: ", {"Usage: qvo panel OUT.pcx"}},
        {"qvo", {"nosuch"}, 2, "qvo: ", {"unknown command 'nosuch'"}},
        {"kv3setup", {}, 2, "kv3setup: ", {"speed class is missing", "Usage: kv3setup CLASS"}},
        {"kv3setup", {"2", "extra"}, 2, "kv3setup: ", {"\"extra\""}},
        {"kv3setup", {"9"}, 2, "kv3setup: ", {"1, 2 or 3, not \"9\""}},
    };
    // The joined command is only the trace label; the program itself gets the arguments one by
    // one.
    for (const Case& c : cases) {
        std::string command = c.program;
        for (const std::string& argument : c.arguments) {
            command += " " + argument;
        }
        SCOPED_TRACE(command);
        const test::ProgramRun run = test::run_program(c.program, c.arguments, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        // One newline, which must be the final character, means the message is exactly one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        // rfind with position 0 succeeds only on a match at the start, so this checks the line
        // begins with c.line_start.
        EXPECT_EQ(run.err.rfind(c.line_start, 0), 0u) << run.err;
        for (const std::string& part : c.parts) {
            EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
        }
    }
    // None of the failed encodes or the failed export left an output file or folder behind.
    EXPECT_FALSE(fs::exists(dir.path() / "out.qvo"));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The scratch folder is empty, so the first name fails to open; the run must still report the two
// extra names as ignored before naming that failure.
TEST(ProgramMessages, ThePlayerPlaysTheFirstNameAndSaysTheOthersAreIgnored) {
    test::HostEnvironment host;
    std::ofstream(host.dir() / "c" / "KIVRA3.INI") << "S1\r\n";
    test::TempDir dir;

    const test::ProgramRun run =
        test::run_program("qivo", {"NONE.QVO", "OTHER.QVO", "THIRD.QVO"}, dir.path());

    // Standard output ends with the player's own "open error video" line, while standard error
    // holds both the ignored-names line and the missing-file line.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with("\nopen error video\n")) << run.out;
    EXPECT_NE(run.err.find("qivo: only the first name is played; ignored: OTHER.QVO THIRD.QVO\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("qivo: NONE.QVO: No such file or directory\n"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace qivo
