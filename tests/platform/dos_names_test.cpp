/*
 * Tests how DOS-style names are handled on a POSIX host. DosNames maps drive letters and the
 * current directory to host paths and matches each path part without regard to case, and
 * dos_wildcard_match applies ? and * patterns. PosixFiles is tested for wildcard listing, renames
 * that replace their target, directory checks, running programs without a shell, and opening only
 * regular files without ever blocking. Most tests use SimMachine's drive C and current directory.
 * The FIFO test bounds each open with a timeout, so an open that blocks fails the test instead of
 * hanging it.
 */
#include "platform/host/dos_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "platform/host/posix_files.h"
#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// Creates or truncates the file with one byte in it, enough for it to exist as a regular file.
void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

TEST(DosNames, DriveCurrentDirectorySeparatorsAndCase) {
    SimMachine sim;
    fs::create_directories(sim.cwd_path("Films"));
    touch(sim.cwd_path("Films/Intro.qvo"));
    touch(sim.drive_c_path("KIVRA3.INI"));
    // Only drive C is mapped, so any other letter, such as Q below, has no host path.
    const DosNames names({{'C', sim.drive_c_path()}}, sim.cwd_path());

    struct Case {
        const char* dos;
        fs::path host;
    };
    // c:kivra3.ini has no separator after the drive and still resolves to the root of C. Either
    // separator, and any case, finds the part as it is on disk.
    const Case cases[] = {
        {"C:\\KIVRA3.INI", sim.drive_c_path("KIVRA3.INI")},
        {"c:kivra3.ini", sim.drive_c_path("KIVRA3.INI")},
        {"FILMS\\INTRO.QVO", sim.cwd_path("Films/Intro.qvo")},
        {"films/intro.QVO", sim.cwd_path("Films/Intro.qvo")},
        // A name that does not exist keeps the case it was given, for creation.
        {"C:\\QIVO0001.PCX", sim.drive_c_path("QIVO0001.PCX")},
    };
    for (const Case& c : cases) {
        const auto host = names.to_host(c.dos);
        ASSERT_TRUE(host.has_value()) << c.dos;
        // weakly_canonical reduces both paths to a resolved form, so two spellings of the same
        // path compare equal.
        EXPECT_EQ(fs::weakly_canonical(*host), fs::weakly_canonical(c.host)) << c.dos;
    }
    EXPECT_FALSE(names.to_host("Q:\\X.QVO").has_value());
}

TEST(DosNames, WildcardsMatchWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // ? takes exactly one character, so three or five characters after QIVO fail. * may take none,
    // so "*" matches the empty name.
    const Case cases[] = {
        {"QIVO????.PCX", "QIVO0003.PCX", true},
        {"QIVO????.PCX", "qivo0010.pcx", true},
        {"QIVO????.PCX", "QIVO003.PCX", false},
        {"QIVO????.PCX", "QIVO00031.PCX", false},
        {"*.QVO", "intro.qvo", true},
        {"*.QVO", "intro.qvox", false},
        {"SINGLE.QVO", "single.qvo", true},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxCxxB", false},
        {"*", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}

TEST(PosixFiles, FindFilesListsNormalFilesOnly) {
    SimMachine sim;
    touch(sim.drive_c_path("QIVO0003.PCX"));
    touch(sim.drive_c_path("qivo0010.pcx"));
    touch(sim.drive_c_path("OTHER.PCX"));
    fs::create_directories(sim.drive_c_path("QIVO9999.PCX"));  // a directory is not a file
    // The directory QIVO9999.PCX fits the pattern but is left out. Names come back in the case
    // they have on disk.
    const auto found = sim.files.find_files("C:\\QIVO????.PCX");
    EXPECT_EQ(found, (std::vector<std::string>{"QIVO0003.PCX", "qivo0010.pcx"}));
    EXPECT_TRUE(sim.files.find_files("NOTHERE.*").empty());
}

TEST(PosixFiles, RenameReplacesTheTargetAndIsDirectoryKnowsDirectories) {
    SimMachine sim;
    std::ofstream(sim.drive_c_path("A.NEW")) << "new";
    std::ofstream(sim.drive_c_path("a.ini")) << "old";
    // Looked up without regard to case: the file there is replaced, not joined by a second one.
    EXPECT_TRUE(sim.files.rename("C:\\A.NEW", "C:\\A.INI"));
    EXPECT_FALSE(fs::exists(sim.drive_c_path("A.NEW")));
    std::ifstream replaced(sim.drive_c_path("a.ini"));
    std::string text;
    std::getline(replaced, text);
    EXPECT_EQ(text, "new");
    // A missing source fails and leaves a message in last_error.
    EXPECT_FALSE(sim.files.rename("C:\\GONE.NEW", "C:\\A.INI"));
    EXPECT_FALSE(sim.files.last_error().empty());

    fs::create_directories(sim.drive_c_path("SHOTS"));
    // A trailing separator and the bare drive root both count as directories. A file or a missing
    // path does not.
    EXPECT_TRUE(sim.files.is_directory("C:\\shots\\"));
    EXPECT_TRUE(sim.files.is_directory("C:\\"));
    EXPECT_FALSE(sim.files.is_directory("C:\\a.ini"));
    EXPECT_FALSE(sim.files.is_directory("C:\\NONE\\"));
}

TEST(PosixFiles, RunCommandFindsTheProgramWithoutAShell) {
    const fs::path dir = fs::temp_directory_path() / "qivo-run-command-test";
    fs::create_directories(dir);
    const fs::path program = dir / "kv3setup";
    {
        std::ofstream script(program);
        // The script writes each argument, followed by |, into args beside itself and exits with
        // 3, so the test sees both the exit code and the exact words passed.
        script << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    PosixFiles files(DosNames({}, dir), dir);
    // Looked up without regard to case in the program's own directory; shell syntax is not
    // interpreted: the words go to the program as they stand.
    EXPECT_EQ(files.run_command("KV3SETUP 2;rm $HOME"), 3);
    std::ifstream args(dir / "args");
    std::string seen;
    std::getline(args, seen);
    EXPECT_EQ(seen, "2;rm|$HOME|");
    // A name that is not found gives -1, and so does a relative path leading out of the program's
    // directory.
    EXPECT_EQ(files.run_command("NOSUCHPROGRAM 1"), -1);
    EXPECT_EQ(files.run_command("../kv3setup 1"), -1);
    fs::remove_all(dir);
}

// Runs `open` (which returns a handle) in a thread for at most five seconds. A call that waits on
// the FIFO at `fifo` is freed by opening the FIFO's other end, and counts as a failure.
FileHandle open_within_bound(const std::function<FileHandle()>& open, const fs::path& fifo,
                             int other_end) {
    // std::launch::async runs the open on its own thread, so a blocking open cannot stall the test
    // thread.
    auto opened = std::async(std::launch::async, open);
    if (opened.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "the open waited on the FIFO " << fifo;
        // Opening the other end without blocking lets the waiting open on the FIFO finish. Its
        // handle is then collected and the freeing end closed.
        const int freeing = ::open(fifo.c_str(), other_end | O_NONBLOCK);
        const FileHandle file = opened.get();
        ::close(freeing);
        return file;
    }
    return opened.get();
}

TEST(PosixFiles, OnlyRegularFilesAreOpenedAndNothingIsWaitedOn) {
    SimMachine sim;
    touch(sim.cwd_path("FILM.QVO"));
    fs::create_symlink(sim.cwd_path("FILM.QVO"), sim.cwd_path("LINK.QVO"));
    fs::create_directories(sim.cwd_path("DIR.QVO"));
    ASSERT_EQ(::mkfifo(sim.cwd_path("PIPE.QVO").c_str(), 0644), 0);
    // ZERO.QVO links to a device, so following the link must not make it count as a regular file.
    fs::create_symlink("/dev/zero", sim.cwd_path("ZERO.QVO"));

    struct Case {
        const char* name;
        FileKind kind;
        const char* refusal;  // nullptr: opened
    };
    const Case cases[] = {
        {"FILM.QVO", FileKind::REGULAR, nullptr},
        {"link.qvo", FileKind::REGULAR, nullptr},  // a link to a file is that file
        {"DIR.QVO", FileKind::DIRECTORY, "Is a directory"},
        {"PIPE.QVO", FileKind::OTHER, "a named pipe (FIFO), not a file"},
        {"ZERO.QVO", FileKind::OTHER, "a device, not a file"},
        {"NONE.QVO", FileKind::MISSING, "No such file or directory"},
        {"FILM.QVO\\X", FileKind::MISSING, "Not a directory"},
        {"Q:\\FILM.QVO", FileKind::MISSING, "no such drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim.files.file_kind(c.name), c.kind);
        const fs::path fifo = sim.cwd_path("PIPE.QVO");
        const FileHandle read =
            open_within_bound([&] { return sim.files.open_read(c.name); }, fifo, O_WRONLY);
        // Taken at once, before the create below can overwrite it.
        const std::string read_error = sim.files.last_error();
        const FileHandle created =
            c.kind == FileKind::MISSING
                ? NO_FILE
                : open_within_bound([&] { return sim.files.create(c.name); }, fifo, O_RDONLY);
        if (c.refusal == nullptr) {
            EXPECT_NE(read, NO_FILE) << read_error;
            EXPECT_NE(created, NO_FILE) << sim.files.last_error();
        } else {
            EXPECT_EQ(read, NO_FILE);
            EXPECT_EQ(read_error, c.refusal);
            if (c.kind != FileKind::MISSING) {
                EXPECT_EQ(created, NO_FILE);
                EXPECT_EQ(sim.files.last_error(), c.refusal);
            }
        }
        // close runs on both handles, NO_FILE included, and open_files must then be zero after the
        // loop.
        sim.files.close(read);
        sim.files.close(created);
    }
    EXPECT_EQ(sim.files.open_files(), 0);
    // A file that could be read is still an ordinary blocking descriptor.
    const FileHandle film = sim.files.open_read("FILM.QVO");
    // O_NONBLOCK must be clear in the returned descriptor's status flags, so reads from it wait
    // for data as usual.
    EXPECT_EQ(::fcntl(film, F_GETFL) & O_NONBLOCK, 0);
    sim.files.close(film);
}

}  // namespace
}  // namespace qivo
