/*
 * Tests the play list reader on a simulated machine. read_list writes text to a file, reads it
 * with PlayList, and captures the result, the error code, the last index and every entry name, so
 * each test compares plain values. The cases cover words split on spaces or tabs, every kind of
 * line end, comments starting with #, the twenty-name limit, the size bound of the text area, open
 * and read failures, and a single movie set without any file.
 */
#include "movie/play_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

// Everything one read leaves behind. names holds entries 0 through list_last, so it is empty when
// list_last is -1.
struct ListRun {
    bool ok;
    ErrorCode code;
    int list_last;
    std::vector<std::string> names;
};

ListRun read_list(const std::string& text) {
    SimMachine sim;
    sim.put_file("SHOW.LST", text);
    ErrorRecord errors(sim.console);
    PlayList list(sim.files, errors);
    // A braced list is evaluated left to right, so read_play_list runs before code and list_last
    // are taken.
    ListRun run{list.read_play_list("SHOW.LST"), errors.code(), list.list_last(), {}};
    for (int i = 0; i <= list.list_last(); ++i) {
        run.names.emplace_back(list.play_list_entry(i));
    }
    return run;
}

// Builds count lines numbered from zero: count 2 with prefix "M" gives "M0.QVO\r\nM1.QVO\r\n".
std::string lines(int count, const std::string& prefix, const std::string& end = "\r\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += prefix + std::to_string(i) + ".QVO" + end;
    }
    return text;
}

TEST(PlayList, WordsLineEndsAndComments) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    // The NUL case passes its length, 13, because a plain literal would stop at the NUL and the
    // byte would never reach the file.
    const Case cases[] = {
        {"comment, indented name with a remark, last name without line end",
         "# my films\r\nINTRO.QVO\r\n  PART1.QVO remark\r\nPART2.QVO",
         {"INTRO.QVO", "PART1.QVO", "PART2.QVO"}},
        {"LF alone", "A.QVO\nB.QVO\n", {"A.QVO", "B.QVO"}},
        {"CR alone", "A.QVO\rB.QVO\r", {"A.QVO", "B.QVO"}},
        {"two names on one line give the first", "A.QVO B.QVO\r\nC.QVO\r\n", {"A.QVO", "C.QVO"}},
        {"tab before a name and after it", "\tA.QVO\tB.QVO\nC.QVO", {"A.QVO", "C.QVO"}},
        {"a line of only # is a comment", "#\nA.QVO\n#B.QVO\n", {"A.QVO"}},
        {"blank lines between names", "\r\n\r\nA.QVO\r\n\r\n", {"A.QVO"}},
        {"a NUL where a word would begin ends the list",
         std::string("A.QVO\n\0B.QVO\n", 13),
         {"A.QVO"}},
        {"paths are kept as written",
         "..\\FILMS\\A.QVO\r\nc:/x/b.qvo",
         {"..\\FILMS\\A.QVO", "c:/x/b.qvo"}},
    };
    for (const Case& c : cases) {
        const ListRun run = read_list(c.text);
        EXPECT_TRUE(run.ok) << c.what;
        EXPECT_EQ(run.names, c.names) << c.what;
        // list_last is the highest index, one below the count, so three names give 2.
        EXPECT_EQ(run.list_last, static_cast<int>(c.names.size()) - 1) << c.what;
    }
}

TEST(PlayList, EmptyAndCommentOnlyListsHaveNoEntries) {
    // The second text holds only comments, blank lines and a line of spaces, which must all yield
    // no entry.
    for (const std::string text : {"", "# only\r\n\r\n   \r\n# comments\r\n"}) {
        const ListRun run = read_list(text);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.code, ERR_NONE);
        EXPECT_EQ(run.list_last, -1);
    }
}

TEST(PlayList, TwentyNamesFitAmongCommentsTheTwentyFirstOverflows) {
    // The thirty comment lines after the twenty names show that comments do not count toward the
    // limit.
    const std::string twenty = lines(20, "M") + lines(30, "# comment ");
    const ListRun fits = read_list(twenty);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.list_last, 19);
    EXPECT_EQ(fits.names[19], "M19.QVO");

    const ListRun over = read_list(twenty + "EXTRA.QVO\r\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.code, ERR_LIST_OVERFLOW);
}

TEST(PlayList, WordRunningToTheEndOfAFullTextAreaKeepsAllItsCharacters) {
    // Spaces fill all but the last nine bytes, so the name ends on the area's final byte with no
    // line end after it.
    std::string text(PLAY_LIST_TEXT_BYTES - 9, ' ');
    text += "LAST1.QVO";  // the final 9 bytes
    ASSERT_EQ(text.size(), PLAY_LIST_TEXT_BYTES);
    const ListRun run = read_list(text);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.names, std::vector<std::string>{"LAST1.QVO"});
}

TEST(PlayList, FileLongerThanTheTextAreaIsRefusedNotCut) {
    // 65,537 bytes would read as 1 byte if the length were kept to 16 bits.
    for (size_t size : {size_t{PLAY_LIST_TEXT_BYTES + 1}, size_t{65537}}) {
        // Both sizes must fail with ERR_LIST_READ instead of reading a shortened text.
        const ListRun run = read_list(std::string(size, 'A'));
        EXPECT_FALSE(run.ok) << size;
        EXPECT_EQ(run.code, ERR_LIST_READ) << size;
    }
}

TEST(PlayList, MissingFileAndShortReadFailWithTheirCodes) {
    SimMachine sim;
    ErrorRecord errors(sim.console);
    PlayList list(sim.files, errors);
    EXPECT_FALSE(list.read_play_list("NOSUCH.LST"));
    EXPECT_EQ(errors.code(), ERR_LIST_OPEN);
    EXPECT_NE(sim.console.err().find("NOSUCH.LST"), std::string::npos);

    SimMachine short_sim;
    short_sim.put_file("SHOW.LST", "A.QVO\r\nB.QVO\r\n");
    // A read budget of 4, below the file's 14 bytes, makes the read come up short.
    short_sim.files.faults().read_budget = 4;
    ErrorRecord short_errors(short_sim.console);
    PlayList short_list(short_sim.files, short_errors);
    EXPECT_FALSE(short_list.read_play_list("SHOW.LST"));
    EXPECT_EQ(short_errors.code(), ERR_LIST_READ);
    // The file stays open until the list is closed.
    EXPECT_EQ(short_sim.files.open_files(), 1);
    short_list.close_play_list();
    EXPECT_EQ(short_sim.files.open_files(), 0);
}

TEST(PlayList, SingleMovieIsEntryZero) {
    SimMachine sim;
    ErrorRecord errors(sim.console);
    PlayList list(sim.files, errors);
    const char* name = "INTRO.QVO";
    // A single movie makes a one-entry list without reading a file, so index 1 lies past list_last
    // and gives null.
    list.set_single_movie(name);
    EXPECT_EQ(list.list_last(), 0);
    EXPECT_STREQ(list.play_list_entry(0), "INTRO.QVO");
    EXPECT_EQ(list.play_list_entry(1), nullptr);
}

}  // namespace
}  // namespace qivo
