// make install, staged under DESTDIR as a packager does it: the three programs, the player's own
// files where the player looks for them, and what a desktop needs to open movies with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host_env.h"
#include "support/e2e_movies.h"
#include "support/programs.h"
#include "support/test_paths.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

int run(const std::string& command, const fs::path& log) {
    return std::system((command + " >'" + log.string() + "' 2>&1").c_str());
}

TEST(Install, StagesTheProgramsTheirFilesAndTheDesktopEntriesUnderDestdir) {
    test::TempDir stage;
    const fs::path log = stage.path() / "log.txt";
    ASSERT_EQ(run("DESTDIR='" + (stage.path() / "root").string() + "' cmake --install '" +
                      test::binary_dir().string() + "'",
                  log),
              0)
        << test::read_file(log);
    const fs::path root = stage.path() / "root";
    const fs::path prefix = root / fs::path(QIVO_INSTALL_PREFIX).relative_path();
    // The data directory is the one the installed player was built to look in.
    const fs::path data = root / fs::path(QIVO_DATA_DIR).relative_path();

    for (const char* program : {"qivo", "kv3setup", "qvo"}) {
        const fs::path path = prefix / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    for (const char* movie : {"SLOW.QVO", "SINGLE.QVO", "DOUBLE.QVO", "SINGLE.TST", "DOUBLE.TST"}) {
        SCOPED_TRACE(movie);
        const test::ProgramRun info =
            test::run_program("qvo", {"info", (data / movie).string()}, stage.path());
        EXPECT_EQ(info.status, 0) << info.err;
    }
    EXPECT_TRUE(fs::is_regular_file(data / "vcr.pcx"));
    EXPECT_TRUE(fs::is_regular_file(data / "DEMO.LST"));

    // The desktop entry passes as valid, and opens QIVO movies with the player.
    const fs::path entry = prefix / "share" / "applications" / "qivo.desktop";
    EXPECT_EQ(run("desktop-file-validate '" + entry.string() + "'", log), 0)
        << test::read_file(log);
    const std::string desktop = test::read_file(entry);
    EXPECT_NE(desktop.find("\nExec=qivo %f\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nMimeType=video/x-qivo;\n"), std::string::npos) << desktop;

    // The type is known by its ending in any case: the glob carries no case-sensitive mark.
    const fs::path mime = prefix / "share" / "mime";
    ASSERT_TRUE(fs::is_regular_file(mime / "packages" / "qivo.xml"));
    ASSERT_EQ(run("update-mime-database '" + mime.string() + "'", log), 0) << test::read_file(log);
    const std::string globs = test::read_file(mime / "globs2");
    EXPECT_NE(globs.find(":video/x-qivo:*.qvo\n"), std::string::npos) << globs;

    // Everything installed went under the stage.
    std::istringstream manifest(test::read_file(test::binary_dir() / "install_manifest.txt"));
    for (std::string installed; std::getline(manifest, installed);) {
        EXPECT_TRUE(fs::is_regular_file(root / fs::path(installed).relative_path())) << installed;
    }

    // The installed player, started from a directory of the user's, finds its control strip's
    // picture in its own tree: no word that it drew the strip itself.
    test::HostEnvironment host;
    std::ofstream(host.dir() / "c" / "KIVRA3.INI") << "S1\r\n";
    const fs::path films = stage.path() / "films";
    fs::create_directories(films);
    test::make_movie(test::MovieSpec{.frames = 6}).writer.write(films / "A.QVO");
    const test::ProgramRun played =
        test::run_program((prefix / "bin" / "qivo").string(), {"A.QVO"}, stage.path(), films);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err.find("vcr.pcx"), std::string::npos) << played.err;
    EXPECT_FALSE(host.sound_written().empty());
}

}  // namespace
}  // namespace qivo
