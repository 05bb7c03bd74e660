// qvo info on writer-made movies: the JSON report holds exactly what was written, the text
// report shows the same, and a movie the player refuses is refused with the player's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codec/movie_writer.h"
#include "platform/sim/sim_machine.h"
#include "support/movie_fixtures.h"
#include "support/programs.h"

namespace qivo {
namespace {

// Runs the qvo program with the scratch machine's working folder as its current directory, so
// movies written there are found by their bare names.
test::ProgramRun run_qvo(const SimMachine& scratch, const std::vector<std::string>& arguments) {
    return test::run_program("qvo", arguments, scratch.cwd_path());
}

// 160 x 96, frames numbered 3 to 7; even frames are key frames with a grey palette and odd ones
// are block frames, so the index gets frames 0, 2 and 4.
MovieWriter described_movie() {
    MovieWriter writer(160, 96);
    // The text report shows 1250 as 12.50 frames/s, so the rate is in hundredths of a frame per
    // second.
    writer.set_frame_rate(1250).set_data_rate(150000).set_first_frame(3).set_last_frame(7);
    writer.set_sound_mode(1).set_adpcm(1);
    for (uint8_t f = 0; f < 5; ++f) {
        if (f % 2 == 0) {
            writer.add_key_frame(test::grey_palette(), test::pattern_picture(160, 96, f),
                                 {4, 0, 1, 2, 3, 4});
        } else {
            writer.add_block_frame({1, 2, 3, f}, {2, 0, 9});
        }
    }
    return writer;
}

TEST(InfoCommandTest, JsonHoldsExactlyWhatWasWritten) {
    SimMachine scratch;
    const MovieWriter writer = described_movie();
    writer.write(scratch.cwd_path("DESCRIBED.QVO"));
    const test::ProgramRun run = run_qvo(scratch, {"info", "DESCRIBED.QVO", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;

    // Key frames 0, 2 and 4 make the index; it follows the five records.
    const std::string r2 = std::to_string(writer.record_offset(2));
    const std::string r4 = std::to_string(writer.record_offset(4));
    const std::string end = std::to_string(writer.record_offset(5));
    // The layout follows from centring 160 x 96 on 320 x 200: top (200 - 96) / 2 = 52, left (320 -
    // 160) / 2 = 80, offset 52 * 320 + 80 = 16720, row skip 320 - 160 = 160, and 20 x 12 blocks of
    // 8 pixels; three index entries take 24 bytes.
    const std::string expected =
        "{\"width\":160,\"height\":96,\"frame_rate\":1250,\"sound_mode\":1,\"first_frame\":3,"
        "\"last_frame\":7,\"frame_count\":5,\"data_rate\":150000,\"adpcm\":1,"
        "\"index_offset\":" +
        end +
        ",\"index_size\":24,\"index_count\":3,"
        "\"index\":[[0,256],[2," +
        r2 + "],[4," + r4 +
        "]],"
        "\"layout\":{\"block_cols\":20,\"block_rows\":12,\"row_skip\":160,\"top\":52,\"left\":80,"
        "\"offset\":16720},\"block_size\":12000,\"block_count\":10}\n";
    EXPECT_EQ(run.out, expected);
}

TEST(InfoCommandTest, TextReportShowsHeaderDerivedValuesAndIndex) {
    SimMachine scratch;
    const MovieWriter writer = described_movie();
    writer.write(scratch.cwd_path("DESCRIBED.QVO"));
    const test::ProgramRun run = run_qvo(scratch, {"info", "DESCRIBED.QVO"});
    ASSERT_EQ(run.status, 0) << run.err;
    char entry_line[64];
    // The index row for entry 2, holding its position, frame 4 and that frame's record offset, in
    // the report's column widths.
    std::snprintf(entry_line, sizeof entry_line, "  %5d  %10d  %13u\n", 2, 4,
                  writer.record_offset(4));
    for (const std::string& line :
         {std::string("picture       160 x 96"), std::string("12.50 frames/s (1250)"),
          std::string("mode 1, ADPCM blocks"), std::string("3 to 7: 5 frames"),
          std::string("20 x 12 blocks, row skip 160, top 52, left 80, offset 16720"),
          std::string("10 blocks of 12000 bytes"), std::string(entry_line)}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

TEST(InfoCommandTest, RefusedMoviesPrintThePlayersTextAndExitOne) {
    struct Case {
        const char* what;
        std::function<void(MovieWriter&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"no index", [](MovieWriter& w) { w.set_index_offset(0); }, "could not find index"},
        {"index past the end", [](MovieWriter& w) { w.set_index_offset(99999999); },
         "read error index"},
        {"odd width", [](MovieWriter& w) { w.patch_header_u16(HEADER_WIDTH, 100); },
         "read error video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine scratch;
        MovieWriter writer = described_movie();
        c.spoil(writer);
        writer.write(scratch.cwd_path("BAD.QVO"));
        const test::ProgramRun run = run_qvo(scratch, {"info", "--json", "BAD.QVO"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }

    // A missing file fails to open with status 1, and a call with no movie prints the usage with
    // status 2.
    SimMachine scratch;
    const test::ProgramRun missing = run_qvo(scratch, {"info", "NONE.QVO"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("open error video"), std::string::npos) << missing.err;

    const test::ProgramRun usage = run_qvo(scratch, {"info"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("Usage: qvo info MOVIE [--json]"), std::string::npos);
}

}  // namespace
}  // namespace qivo
