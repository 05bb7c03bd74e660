// The built programs given odd names and odd files: paths whose folders carry dots, and FIFOs,
// devices and directories where a file should be. Every run is bounded: a program that waits on a
// FIFO is a failure, not a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_env.h"
#include "shell/player.h"
#include "support/e2e_movies.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr auto RUN_LIMIT = seconds(60);

std::string banner() {
    return std::string(PRODUCT_LINE) +
           "\nPlays 320x200 movies with their sound; Space shows the controls.\n"
           "Free software for collectors of digital video. No warranty.\n";
}

std::string last_line(const std::string& out) {
    if (out.empty() || out.back() != '\n') {
        return "(no line end)";
    }
    const size_t start = out.find_last_of('\n', out.size() - 2);
    return out.substr(start == std::string::npos ? 0 : start + 1, out.size() - start - 2);
}

// Runs a program to its end; a run that does not end within the limit fails the test.
struct Finished {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

Finished run_bounded(const std::string& program, const std::vector<std::string>& arguments,
                     const fs::path& scratch, const fs::path& cwd = {}) {
    test::RunningProgram run(program, arguments, scratch, cwd);
    const std::optional<int> status = run.wait_for_end(RUN_LIMIT);
    EXPECT_TRUE(status.has_value()) << program << " did not end; it waits on something";
    const bool exited = status && WIFEXITED(*status);
    return {exited ? WEXITSTATUS(*status) : -1, run.out(), run.err()};
}

TEST(NamesOnTheHost, APathWithDotsInItsFoldersPlaysAsAMovie) {
    test::HostEnvironment host;
    std::ofstream(host.dir() / "c" / "KIVRA3.INI") << "S1\r\n";
    test::TempDir scratch;
    fs::create_directories(scratch.path() / "my.films");
    fs::create_directories(scratch.path() / "work");
    const test::ExpectedMovie movie = test::make_movie(test::MovieSpec{.frames = 4});
    movie.writer.write(scratch.path() / "my.films" / "A.QVO");

    const std::vector<std::string> names = {
        "../my.films/A.QVO",
        "..\\my.films\\A.QVO",
        "./../my.films/A.QVO",
        (scratch.path() / "my.films" / "A.QVO").string(),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Finished run = run_bounded("qivo", {name}, scratch.path(), scratch.path() / "work");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, banner() + banner());
    }
}

TEST(FilesOnTheHost, FifosDevicesAndDirectoriesAreRefusedNeverWaitedOn) {
    test::HostEnvironment host;
    test::TempDir scratch;
    const fs::path drive_c = host.dir() / "c";
    const test::ExpectedMovie movie = test::make_movie(test::MovieSpec{.frames = 4});
    movie.writer.write(scratch.path() / "A.QVO");
    ASSERT_EQ(::mkfifo((scratch.path() / "PIPE.QVO").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((scratch.path() / "PIPE.LST").c_str(), 0644), 0);
    std::ofstream(scratch.path() / "SHOW.LST") << "A.QVO\r\nPIPE.QVO\r\n";

    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string last_line;  // of standard output
        std::string reason;     // on standard error
    };
    const std::string fifo = "a named pipe (FIFO), not a file";
    const Case cases[] = {
        {"a FIFO as the movie", "qivo", {"PIPE.QVO"}, "open error video", "PIPE.QVO: " + fifo},
        {"a FIFO as the play list", "qivo", {"PIPE.LST"}, "", "PIPE.LST: " + fifo},
        {"a FIFO in the play list", "qivo", {"SHOW.LST"}, "open error video", "PIPE.QVO: " + fifo},
        {"a device as the play list", "qivo", {"/dev/zero"}, "", "a device, not a file"},
        {"a directory as the movie",
         "qivo",
         {"DIR.QVO"},
         "open error video",
         "DIR.QVO: Is a directory"},
    };
    fs::create_directories(scratch.path() / "DIR.QVO");
    std::ofstream(drive_c / "KIVRA3.INI") << "S1\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Finished run = run_bounded(c.program, c.arguments, scratch.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(last_line(run.out), c.last_line) << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }

    // A FIFO where the configuration should be is neither waited on nor replaced: neither the
    // speed test nor the setup program runs over it.
    fs::remove(drive_c / "KIVRA3.INI");
    ASSERT_EQ(::mkfifo((drive_c / "KIVRA3.INI").c_str(), 0644), 0);
    for (const std::string program : {"qivo", "kv3setup"}) {
        SCOPED_TRACE(program);
        const Finished run =
            run_bounded(program, {program == "qivo" ? "A.QVO" : "2"}, scratch.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("C:\\KIVRA3.INI: " + fifo), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("KV3SETUP"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_fifo(drive_c / "KIVRA3.INI"));
    }
}

}  // namespace
}  // namespace qivo
