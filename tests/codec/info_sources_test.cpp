// qvo info --sources gives the figures that qvo encode gave at the end of a movie, measured again
// from the movie file and the frames or the video it was made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/programs.h"
#include "support/test_clips.h"

namespace qivo {
namespace {

namespace fs = std::filesystem;

// The line qvo encode prints for the movie M.QVO.
std::string encode_line(const test::ProgramRun& run) {
    // Returns the rest of the line after "M.QVO: " in the output, or an empty string when the
    // encoder printed no such line; without a newline, substr takes everything to the end.
    const std::string lead = "M.QVO: ";
    const size_t at = run.out.find(lead);
    if (at == std::string::npos) {
        return {};
    }
    const size_t end = run.out.find('\n', at);
    return run.out.substr(at + lead.size(), end - at - lead.size());
}

class InfoSources : public ::testing::Test {
protected:
    // Each test gets a 24-frame 320 x 200 clip in frames and a 3-second 640 x 360 video at 15
    // frames per second, made with ffmpeg's testsrc2 and stored in the lossless ffv1 codec.
    void SetUp() override {
        test::write_clip(dir_ / "frames", test::Clip::CUTS, 320, 200, 24);
        ASSERT_TRUE(
            test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15:duration=3",
                              "-c:v", "ffv1", "wide.mkv"},
                             dir_));
    }
    test::TempDir temp_;
    // Bound to temp_'s path, so temp_ must stay declared first to be built before it.
    const fs::path& dir_ = temp_.path();
};

TEST_F(InfoSources, GiveTheLineThatTheEncoderGave) {
    struct Case {
        std::vector<std::string> encode;
        std::vector<std::string> info;
    };
    // Each case pairs encode options with info options naming the same source: frames as a
    // directory or as a file pattern, and a start and duration repeated so the same stretch is
    // measured again.
    const Case cases[] = {
        {{"frames"}, {"--sources", "frames"}},
        {{"frames", "--rate", "single", "--dither", "--key-interval", "0"},
         {"--sources", "frames/frame_%05d.png"}},
        {{"wide.mkv"}, {"--sources", "wide.mkv"}},
        {{"wide.mkv", "--crop", "--start", "1", "--duration", "1.5"},
         {"--sources", "wide.mkv", "--start", "1", "--duration", "1.5"}},
        {{"wide.mkv", "--size", "160x96", "--fps", "10"}, {"--sources", "wide.mkv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encode.size() > 1 ? c.encode[1] : c.encode[0]);
        std::vector<std::string> encode = {"encode", "-o", "M.QVO"};
        encode.insert(encode.end(), c.encode.begin(), c.encode.end());
        const test::ProgramRun encoded = test::run_program("qvo", encode, dir_);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const std::string line = encode_line(encoded);
        ASSERT_NE(line.find("PSNR"), std::string::npos) << encoded.out;

        std::vector<std::string> info = {"info", "M.QVO"};
        info.insert(info.end(), c.info.begin(), c.info.end());
        const test::ProgramRun told = test::run_program("qvo", info, dir_);
        ASSERT_EQ(told.status, 0) << told.err;
        // The info report line, after its padding, must repeat the encoder's line exactly.
        EXPECT_NE(told.out.find("report          " + line + "\n"), std::string::npos)
            << "qvo encode: " << line << "\nqvo info:\n"
            << told.out;
        EXPECT_NE(told.out.find("pictures, one for each frame"), std::string::npos) << told.out;
    }
}

TEST_F(InfoSources, SourcesThatDoNotMatchTheMovieAreTold) {
    ASSERT_EQ(test::run_program("qvo", {"encode", "frames", "-o", "M.QVO"}, dir_).status, 0);
    // Fewer pictures than frames: those there are, compared.
    fs::create_directories(dir_ / "part");
    for (int i = 0; i < 10; ++i) {
        const std::string name = "frame_0000" + std::to_string(i) + ".png";
        fs::copy_file(dir_ / "frames" / name, dir_ / "part" / name);
    }
    const test::ProgramRun part =
        test::run_program("qvo", {"info", "M.QVO", "--sources", "part", "--json"}, dir_);
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_NE(part.out.find("\"compared\":10,"), std::string::npos) << part.out;

    // A source that is not there, a part of frames, no source named: refused.
    const std::vector<std::vector<std::string>> refused = {
        {"--sources", "missing.mkv"},
        {"--sources", "frames", "--start", "1"},
        {"--sources"},
    };
    // A 160 x 96 source is refused with status 1, and the error names both its size and the
    // movie's.
    test::write_clip(dir_ / "small", test::Clip::CUTS, 160, 96, 4);
    const test::ProgramRun small =
        test::run_program("qvo", {"info", "M.QVO", "--sources", "small"}, dir_);
    EXPECT_EQ(small.status, 1);
    EXPECT_NE(small.err.find("160x96, the movie's are 320x200"), std::string::npos) << small.err;
    for (const std::vector<std::string>& options : refused) {
        std::vector<std::string> info = {"info", "M.QVO"};
        info.insert(info.end(), options.begin(), options.end());
        const test::ProgramRun run = test::run_program("qvo", info, dir_);
        EXPECT_NE(run.status, 0) << options.back();
        EXPECT_NE(run.err.find("qvo info: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << options.back();
    }
}

}  // namespace
}  // namespace qivo
