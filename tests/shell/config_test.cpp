/*
 * Tests the reader of the player's settings: text is split into tokens, each token is read by its
 * first character, and the number readers and the token walk are also checked on their own. A file
 * on drive C is read only up to its first 128 bytes, and every read first puts the defaults back.
 * A snapshot directory that is too long is refused with a message instead of being cut. Formatted
 * settings must read back the same, and settings that would not read back are not formatted. Each
 * case uses a fresh SimMachine with a Configuration over its files and console, and compares
 * results through Values.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

// The fields as one comparable row; the snapshot directory as text.
struct Values {
    // One field per setting letter, in the order values_of fills them, so one EXPECT_EQ compares a
    // whole configuration and prints it on failure.
    unsigned p, i, a, d, m;
    std::string g;
    unsigned s;
    bool operator==(const Values&) const = default;
};

// The directory is copied into a std::string so that the defaulted == compares its text.
Values values_of(const PlayerConfig& c) {
    return {c.config_p,   c.config_i, c.config_a,
            c.config_d,   c.config_m, std::string(c.snapshot_directory()),
            c.speed_class};
}

// A is printed in hexadecimal, as the setting is read. The stream is switched back to decimal so
// that the fields after it print in decimal.
std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "P" << v.p << " I" << v.i << " A" << std::hex << v.a << std::dec << " D" << v.d
               << " M" << v.m << " G" << v.g << " S" << v.s;
}

// These are the values a read leaves when its text names no setting; the "empty text" case below
// checks exactly this.
const Values DEFAULTS{0, 7, 0x220, 1, 0, "C:\\", 1};

// Any letter not listed, G among them, leaves v as it was; the directory is set through with_dir
// instead.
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
    // Worked cases: "S 2" gives S 0, because no digit follows the letter directly. "P300" keeps
    // 300 % 256 = 44. "I70000" keeps 70000 - 65536 = 4464, and "A12345" keeps 0x2345. A line end
    // does not separate tokens, so in "A220\r\nS2" the S is part of the A token.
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
    // A fresh machine for each case keeps console text and files from carrying over between cases.
    for (const Case& c : cases) {
        SimMachine sim;
        Configuration configuration(sim.files, sim.console);
        configuration.parse_config(c.text);
        EXPECT_EQ(values_of(configuration.config()), c.expected) << c.what;
    }
}

TEST(Config, NumberReadersAndTokenWalk) {
    // Both readers start at index 1, just after the setting letter. The 'G' is not a hexadecimal
    // digit, so reading stops there.
    EXPECT_EQ(parse_hex("A2a0G", 1), 0x2A0);
    EXPECT_EQ(parse_hex("A", 1), 0);  // at the end of the text
    // 65536 keeps only its low 16 bits and becomes 0, while 65535 still fits.
    EXPECT_EQ(parse_decimal("S65536", 1), 0);
    EXPECT_EQ(parse_decimal("S65535", 1), 65535);

    const std::string_view text = "A220 \t S2\r\nI4  ";
    size_t pos = 0;
    // next_token moves pos past the current token and the blanks after it, to the next token's
    // first character. "S2\r\nI4" counts as one token, because a line end is not a separator.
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
        // The file is written in binary so that line ends and zero bytes reach it unchanged.
        std::ofstream(sim.drive_c_path("KIVRA3.INI"), std::ios::binary) << c.file;
        Configuration configuration(sim.files, sim.console);
        // The result says whether the file was found, not whether it held settings: the empty file
        // still gives true.
        EXPECT_TRUE(configuration.read_config(CONFIG_FILE_NAME)) << c.what;
        EXPECT_EQ(values_of(configuration.config()), c.expected) << c.what;
        // The reader must close the file it opened, including when the read stops at byte 128.
        EXPECT_EQ(sim.files.open_files(), 0) << c.what;
    }
}

TEST(Config, DefaultsAreSetAgainOnEveryRead) {
    SimMachine sim;
    Configuration configuration(sim.files, sim.console);
    // Settings that differ from the defaults are set first, so the check after the failed read
    // shows that the defaults were put back.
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
    // A directory of SNAPSHOT_DIR_BYTES - 1 characters is the longest one kept whole, with nothing
    // written to the console.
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
    // These cover the default directory, an empty one, one with a dot and a host-style path, all
    // written beside the largest values each field keeps.
    const char* dirs[] = {"C:\\", "", "D:\\MY.SNAPS\\", "/home/u/snaps/"};
    for (const char* dir : dirs) {
        ASSERT_TRUE(written.set_snapshot_dir(dir));
        const auto line = format_config(written);
        ASSERT_TRUE(line) << dir;
        // The formatted line must fit in the bytes read_config reads, or the settings near its end
        // would be lost.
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
    // At this length the line fills exactly the bytes that are read, so one more directory
    // character must be refused.
    EXPECT_EQ(line->size(), CONFIG_READ_BYTES);

    // set_snapshot_dir accepts each of these, but format_config refuses them and must say why
    // through its second argument.
    const std::string refused[] = {longest + "d", "C:\\MY SNAPS\\", "C:\\A\tB\\", "C:\\A\r\n"};
    for (const std::string& dir : refused) {
        ASSERT_TRUE(config.set_snapshot_dir(dir));
        std::string why;
        EXPECT_FALSE(format_config(config, &why)) << dir;
        EXPECT_FALSE(why.empty()) << dir;
    }
}

}  // namespace
}  // namespace qivo
