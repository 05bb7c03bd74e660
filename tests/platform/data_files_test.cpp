// The player's own files: found in the current directory first, then in the machine's places
// for them in order, by their DOS names.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/posix_files.h"
#include "support/programs.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

class DataFiles : public ::testing::Test {
protected:
    DataFiles()
        : cwd_(root_.path() / "cwd"),
          program_(root_.path() / "bin"),
          data_(root_.path() / "share" / "qivo"),
          files_(DosNames({}, cwd_), program_, {program_, data_}) {
        for (const fs::path& dir : {cwd_, program_, data_}) {
            fs::create_directories(dir);
        }
    }
    static void put(const fs::path& path) { std::ofstream(path) << "x"; }

    test::TempDir root_;
    fs::path cwd_, program_, data_;
    PosixFiles files_;
};

TEST_F(DataFiles, TheCurrentDirectoryFirstThenBesideTheProgramThenTheDataDirectory) {
    put(data_ / "vcr.pcx");
    EXPECT_EQ(files_.find_data_file("vcr.pcx"), (data_ / "vcr.pcx").string());
    put(program_ / "vcr.pcx");
    EXPECT_EQ(files_.find_data_file("vcr.pcx"), (program_ / "vcr.pcx").string());
    put(cwd_ / "vcr.pcx");
    // Found where DOS would find it, the name stays as it was given.
    EXPECT_EQ(files_.find_data_file("vcr.pcx"), "vcr.pcx");

    // Looked up without regard to case, as every DOS name; the name found opens the file.
    put(data_ / "Single.Tst");
    const auto test_movie = files_.find_data_file("SINGLE.TST");
    ASSERT_TRUE(test_movie.has_value());
    const FileHandle file = files_.open_read(*test_movie);
    EXPECT_NE(file, NO_FILE) << *test_movie;
    files_.close(file);
}

TEST_F(DataFiles, OnlyNormalFilesCountAndNowhereSaysWhereItLooked) {
    fs::create_directories(cwd_ / "DOUBLE.TST");  // a directory of that name is passed over
    put(data_ / "DOUBLE.TST");
    EXPECT_EQ(files_.find_data_file("DOUBLE.TST"), (data_ / "DOUBLE.TST").string());

    EXPECT_EQ(files_.find_data_file("SLOW.QVO"), std::nullopt);
    EXPECT_EQ(files_.last_error(),
              "not in the current directory, " + program_.string() + " or " + data_.string());
}

}  // namespace
}  // namespace qivo
