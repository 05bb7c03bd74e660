/*
 * Tests PCX run coding, snapshot writing and numbering, and panel image loading and decoding, all
 * on a simulated machine. code_line sends each run from pcx_code_line through pcx_code_run and
 * collects the bytes that come out. SnapshotRig puts the screen in graphics mode with a palette
 * whose entries use all six bits, and its PcxSnapshot writes to the root of drive C; each test
 * then reads the written file back from the host. The PanelImage tests put a vcr.pcx into the
 * simulated directories, load and decode it, and check the 320-by-20 sprite.
 */
#include "player/pcx.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "video/screen.h"

namespace qivo {
namespace {

// Reads the whole host file as bytes. If the file does not open, the stream reads nothing and the
// vector comes back empty.
std::vector<uint8_t> read_host_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// pcx_code_line gives each run as a count and a value. The byte sink here always returns true, and
// pcx_code_run's result is passed back as the run callback's result.
std::vector<uint8_t> code_line(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> out;
    pcx_code_line(line, [&](uint16_t count, uint8_t value) {
        return pcx_code_run(count, value, [&](uint8_t byte) {
            out.push_back(byte);
            return true;
        });
    });
    return out;
}

// A DAC whose entries are all different and use all six bits.
void set_test_palette(Screen& screen) {
    // Entry i is (i * 37 + 11) % 64; for example, entries 0, 1 and 2 are 11, 48 and 21. Every
    // value is within the DAC's six-bit range of 0 to 63.
    std::array<uint8_t, PALETTE_BYTES> palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    }
    screen.upload_palette(palette);
}

struct SnapshotRig {
    SimMachine sim;
    Screen screen{sim.vga};
    // The snapshot directory is the root of drive C, so snapshot names come out as
    // C:\QIVO####.PCX.
    PcxSnapshot snapshot{sim.files, screen, sim.console, "C:\\"};

    SnapshotRig() {
        screen.enter_graphics_mode();
        set_test_palette(screen);
    }
    std::vector<uint8_t> file(const std::string& name) const {
        return read_host_file(sim.drive_c_path(name));
    }
};

TEST(PcxRuns, LinesCodeAsTheRunRuleSays) {
    struct Case {
        const char* what;
        std::vector<uint8_t> line;
        std::vector<uint8_t> coded;
    };
    // The cases show the rule. A single byte below 0xC0 is written as it is. A single byte of 0xC0
    // or more, and any run of two or more, becomes a count byte (0xC0 plus the count) followed by
    // the value. A count is at most 63, so a run of 64 becomes 0xFF then 0xC1.
    const Case cases[] = {
        {"single low pixel", {0x05}, {0x05}},
        {"single pixel of 0xC0 or above", {0xC5}, {0xC1, 0xC5}},
        {"single 0xBF", {0xBF}, {0xBF}},
        {"two equal pixels", {0x07, 0x07}, {0xC2, 0x07}},
        {"run of 63", std::vector<uint8_t>(63, 9), {0xFF, 9}},
        {"run of 64", std::vector<uint8_t>(64, 9), {0xFF, 9, 0xC1, 9}},
        {"run of 126", std::vector<uint8_t>(126, 0), {0xFF, 0, 0xFF, 0}},
        {"runs in order", {1, 1, 1, 2, 0xC0, 0xC0}, {0xC3, 1, 2, 0xC2, 0xC0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_line(c.line), c.coded) << c.what;
    }

    std::vector<uint8_t> ones_twos(320), high(320);
    for (size_t x = 0; x < 320; ++x) {
        ones_twos[x] = x % 2 == 0 ? 1 : 2;
        high[x] = x % 2 == 0 ? 0xC0 : 0xC1;
    }
    EXPECT_EQ(code_line(ones_twos), ones_twos);
    EXPECT_EQ(code_line(high).size(), 640u);
}

// Each line of 320 pixels of 0xD7 codes as five runs of 63 (315 pixels) plus a run of 5, which is
// 12 bytes. The file is the 128-byte header, 200 × 12 = 2400 bytes of lines, the mark byte and 768
// palette bytes, 3297 in all.
TEST(PcxSnapshot, ScreenOfOneColourGivesFiveFullRunsAndOneOfFivePerLine) {
    SnapshotRig rig;
    std::memset(rig.sim.vga.screen(), 0xD7, SCREEN_BYTES);
    ASSERT_TRUE(rig.snapshot.take_snapshot());
    EXPECT_EQ(rig.snapshot.snapshot_name(), "C:\\QIVO0001.PCX");

    const std::vector<uint8_t> file = rig.file("QIVO0001.PCX");
    ASSERT_EQ(file.size(), 3297u);
    // These are the first 16 bytes of the PCX header: 10, version 5, run coding 1, 8 bits per
    // pixel, x and y minimums of 0, maximums of 319 and 199, and resolutions of 320 and 200, each
    // a 16-bit little-endian value.
    const std::array<uint8_t, 16> header_start = {10,   5, 1,    8, 0,    0, 0,    0,
                                                  0x3F, 1, 0xC7, 0, 0x40, 1, 0xC8, 0};
    EXPECT_TRUE(std::equal(header_start.begin(), header_start.end(), file.begin()));
    EXPECT_EQ(file[65], 1);  // planes
    EXPECT_EQ(file[66] | file[67] << 8, 320);
    EXPECT_EQ(file[68] | file[69] << 8, 0);
    // In the rest of the header only bytes 65 to 67 (plane count and bytes per line) are not zero.
    for (size_t at = 16; at < 128; ++at) {
        if (at != 65 && at != 66 && at != 67) {
            ASSERT_EQ(file[at], 0) << "header byte " << at;
        }
    }
    const std::vector<uint8_t> line = {0xFF, 0xD7, 0xFF, 0xD7, 0xFF, 0xD7,
                                       0xFF, 0xD7, 0xFF, 0xD7, 0xC5, 0xD7};
    for (size_t y = 0; y < 200; ++y) {
        ASSERT_TRUE(std::equal(line.begin(), line.end(), file.begin() + 128 + y * 12)) << y;
    }
    // The mark byte 12 sits right after the 2400 line bytes, at 128 + 2400. The palette starts one
    // byte later at 2529, with each six-bit DAC value multiplied by four.
    EXPECT_EQ(file[128 + 2400], 12);
    const Palette& dac = rig.sim.vga.dac();
    for (size_t i = 0; i < PALETTE_BYTES; ++i) {
        ASSERT_EQ(file[2529 + i], dac[i] * 4) << i;
    }
}

TEST(PcxSnapshot, AnyScreenDecodesBackToItselfWithThePaletteTimesFour) {
    SnapshotRig rig;
    uint8_t* screen = rig.sim.vga.screen();
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
        // With this linear congruential step, about one pixel in seven takes a new value from the
        // seed's top byte. Every other pixel repeats the one before it. Pixel 0 copies itself,
        // keeping its previous value.
        seed = seed * 1103515245 + 12345;
        // Runs of every length, including ones that reach the line's end, and high values.
        screen[i] =
            static_cast<uint8_t>((seed >> 16) % 7 == 0 ? seed >> 24 : screen[i ? i - 1 : 0]);
    }
    for (uint16_t x = 0; x < 320; ++x) {  // line 0 alternating 1 and 2, line 1 0xC0 and 0xC1
        screen[x] = x % 2 == 0 ? 1 : 2;
        screen[320 + x] = x % 2 == 0 ? 0xC0 : 0xC1;
    }
    const std::vector<uint8_t> shown = rig.sim.vga.screen_copy();
    ASSERT_TRUE(rig.snapshot.take_snapshot());
    const std::vector<uint8_t> file = rig.file("QIVO0001.PCX");
    // Besides the header and the 320 + 640 bytes of the first two lines, the file must hold the
    // mark and palette (769 bytes) and at least one byte for the other 198 lines.
    ASSERT_GT(file.size(), 128u + 960 + 769);

    // The first two lines take exactly 320 and 640 bytes.
    EXPECT_TRUE(std::equal(file.begin() + 128, file.begin() + 448, shown.begin()));
    EXPECT_EQ(file[448], 0xC1);
    EXPECT_EQ(file[449], 0xC0);

    const size_t palette_at = file.size() - PALETTE_BYTES;
    EXPECT_EQ(file[palette_at - 1], 12);
    // The reader covers the bytes from the end of the header up to, but not including, the mark
    // byte, so decoding all SCREEN_BYTES pixels must use up exactly that range.
    PcxPixelReader reader(std::span<const uint8_t>(file.data(), palette_at - 1), 128);
    for (size_t i = 0; i < SCREEN_BYTES; ++i) {
        ASSERT_EQ(reader.pcx_next_pixel(), shown[i]) << "pixel " << i;
    }
    EXPECT_EQ(reader.position(), palette_at - 1);  // lines end exactly where the palette begins
    const Palette& dac = rig.sim.vga.dac();
    for (size_t i = 0; i < PALETTE_BYTES; ++i) {
        ASSERT_EQ(file[palette_at + i], dac[i] << 2) << i;
        ASSERT_EQ(file[palette_at + i] % 4, 0);
    }
}

// The next name is one more than the highest number among the files in the directory named QIVO,
// then four characters, then .PCX, found without regard to case. Other names are ignored. When the
// next number is 9999 or less, it is written as four digits.
TEST(PcxSnapshot, NextNumberIsTheHighestPresentPlusOne) {
    struct Case {
        std::vector<const char*> present;
        const char* next;  // nullptr: no snapshot may be written
    };
    const Case cases[] = {
        {{}, "QIVO0001.PCX"},
        {{"QIVO0003.PCX", "QIVO0010.PCX"}, "QIVO0011.PCX"},
        {{"QIVO0010.PCX", "QIVO0003.PCX", "QIVO0007.PCX"}, "QIVO0011.PCX"},
        {{"QIVOABCD.PCX"}, "QIVO0001.PCX"},  // no digits counts as 0
        {{"QIVOABCD.PCX", "QIVO0004.PCX"}, "QIVO0005.PCX"},
        {{"qivo0041.pcx"}, "QIVO0042.PCX"},  // found without regard to case
        {{"QIVO 12X.PCX"}, "QIVO0013.PCX"},  // blanks skipped, digits up to the X
        {{"QIVO+7ZZ.PCX"}, "QIVO0008.PCX"},
        {{"QIVO0003.TXT", "QIVO003.PCX", "QIVO00099.PCX"}, "QIVO0001.PCX"},  // no match
        {{"QIVO9998.PCX"}, "QIVO9999.PCX"},
        {{"QIVO9999.PCX"}, nullptr},                  // the next would need five digits
        {{"QIVO-001.PCX", "QIVO0002.PCX"}, nullptr},  // -1 is 65535 unsigned: wraps to 0
    };
    for (const Case& c : cases) {
        SnapshotRig rig;
        for (const char* name : c.present) {
            // Each file present holds one byte; only its name matters for the numbering.
            std::ofstream(rig.sim.drive_c_path(name)) << "x";
        }
        if (c.next == nullptr) {
            // When no name can be made, the name is left empty. take_snapshot then fails with an
            // error naming 9999 and writes no file, so the directory holds only the files present.
            EXPECT_FALSE(rig.snapshot.make_snapshot_name()) << c.present.front();
            EXPECT_EQ(rig.snapshot.snapshot_name(), "");
            EXPECT_FALSE(rig.snapshot.take_snapshot());
            EXPECT_NE(rig.sim.console.err().find("9999"), std::string::npos);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.sim.drive_c_path()),
                                    std::filesystem::directory_iterator()),
                      static_cast<long>(c.present.size()));
        } else {
            EXPECT_TRUE(rig.snapshot.make_snapshot_name());
            EXPECT_EQ(rig.snapshot.snapshot_name(), std::string("C:\\") + c.next);
        }
    }
}

TEST(PcxSnapshot, NumberIsReadAsTheNameTextAfterQivo) {
    struct Case {
        const char* name;
        uint16_t number;
    };
    // Taken together, the cases show the reading. Blanks and tabs are skipped, then one optional
    // sign, then digits until the first non-digit; the value is kept as a 16-bit number. A blank
    // after the sign stops the reading, so "QIVO- 5" gives 0. 65537 is 65536 + 1 and 4294967297 is
    // 2^32 + 1, so both give 1.
    const Case cases[] = {
        {"QIVO0003.PCX", 3},      {"QIVO    ", 0},  {"QIV", 0},        {"QIVO", 0},
        {"QIVO-001.PCX", 0xFFFF}, {"QIVO+12X", 12}, {"QIVO\t 42", 42}, {"QIVO- 5", 0},
        {"QIVO65537", 1},       // compared as 16-bit numbers
        {"QIVO4294967297", 1},  // a long run of digits wraps rather than overflows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshot_number(c.name), c.number) << c.name;
    }
}

TEST(PcxSnapshot, FailedWriteLeavesNoFileAndTheNumberFree) {
    struct Case {
        const char* what;
        int64_t write_budget;
        bool fail_create;
    };
    // Each case stops the write at a different point. 100 bytes falls inside the header; 628 falls
    // within the first 500 bytes of lines; 2528 covers every line but not the mark; 3296 leaves
    // out the last palette byte.
    const Case cases[] = {
        {"create fails", -1, true},
        {"header cut short", 100, false},
        {"first full buffer cut short", 128 + 500, false},
        {"palette mark not written", 128 + 2400, false},
        {"palette cut short", 3296, false},
    };
    for (const Case& c : cases) {
        SnapshotRig rig;
        std::memset(rig.sim.vga.screen(), 3, SCREEN_BYTES);
        rig.sim.files.faults().write_budget = c.write_budget;
        if (c.fail_create) {
            rig.sim.files.faults().fail_create = "QIVO0001.PCX";
        }
        // In each case the snapshot fails, no partial file is left, no file stays open, the error
        // names the file, and nothing is written to standard output.
        EXPECT_FALSE(rig.snapshot.take_snapshot()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(rig.sim.drive_c_path("QIVO0001.PCX"))) << c.what;
        EXPECT_EQ(rig.sim.files.open_files(), 0) << c.what;
        EXPECT_NE(rig.sim.console.err().find("QIVO0001.PCX"), std::string::npos) << c.what;
        EXPECT_EQ(rig.sim.console.out(), "") << c.what;

        // Once the faults are cleared, the same number 1 is used again, because the failed file
        // was not left behind to be counted.
        rig.sim.files.faults() = FileFaults{};
        ASSERT_TRUE(rig.snapshot.take_snapshot()) << c.what;
        EXPECT_EQ(rig.snapshot.snapshot_name(), "C:\\QIVO0001.PCX") << c.what;
        EXPECT_EQ(rig.file("QIVO0001.PCX").size(), 3297u) << c.what;
    }
}

TEST(PcxSnapshot, SnapshotDirectoryIsPutInFrontOfTheName) {
    SnapshotRig rig;
    std::filesystem::create_directories(rig.sim.drive_c_path("SHOTS"));
    std::ofstream(rig.sim.drive_c_path("SHOTS/QIVO0006.PCX")) << "x";
    std::ofstream(rig.sim.drive_c_path("QIVO0050.PCX")) << "x";  // another directory's
    rig.snapshot.set_snapshot_dir("C:\\SHOTS\\");
    ASSERT_TRUE(rig.snapshot.take_snapshot());
    EXPECT_EQ(rig.snapshot.snapshot_name(), "C:\\SHOTS\\QIVO0007.PCX");
    EXPECT_EQ(read_host_file(rig.sim.drive_c_path("SHOTS/QIVO0007.PCX")).size(), 3297u);

    // A directory that does not exist: number 1, then a create that fails, and nothing else.
    rig.snapshot.set_snapshot_dir("C:\\NOWHERE\\");
    // The name is built before the create fails, so snapshot_name still reports the name that was
    // tried, and the missing directory is not made.
    EXPECT_FALSE(rig.snapshot.take_snapshot());
    EXPECT_EQ(rig.snapshot.snapshot_name(), "C:\\NOWHERE\\QIVO0001.PCX");
    EXPECT_FALSE(std::filesystem::exists(rig.sim.drive_c_path("NOWHERE")));
}

TEST(PcxSnapshot, ADirectoryWrittenWithoutItsClosingSeparatorStillHoldsTheNumberedSnapshots) {
    struct Case {
        std::string dir;         // as the configuration gives it
        std::string host;        // that directory on drive C
        std::string first_name;  // the name of the first snapshot taken
    };
    // The rig is shared, so each case sets its own directory. Every directory holds QIVO0003.PCX,
    // so the first snapshot is 0004 and the second is 0005. A directory without a closing
    // separator gets a backslash added. An absolute host path gets "/" added. "C:" alone gets no
    // separator and stays in drive C's root.
    SnapshotRig rig;
    const std::string on_host = rig.sim.drive_c_path("host.snaps").string();
    const Case cases[] = {
        {"C:\\S", "S", "C:\\S\\QIVO0004.PCX"},
        {"C:\\SHOTS.OF.A.LONG.EVENING\\AT\\HOME", "SHOTS.OF.A.LONG.EVENING/AT/HOME",
         "C:\\SHOTS.OF.A.LONG.EVENING\\AT\\HOME\\QIVO0004.PCX"},
        {on_host, "host.snaps", on_host + "/QIVO0004.PCX"},
        {"C:\\DONE\\", "DONE", "C:\\DONE\\QIVO0004.PCX"},
        {"C:", "", "C:QIVO0004.PCX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::filesystem::path dir = rig.sim.drive_c_path(c.host);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "QIVO0003.PCX") << "x";
        rig.snapshot.set_snapshot_dir(c.dir);
        ASSERT_TRUE(rig.snapshot.take_snapshot());
        EXPECT_EQ(rig.snapshot.snapshot_name(), c.first_name);
        ASSERT_TRUE(rig.snapshot.take_snapshot());
        // The second snapshot found the first and took the next number.
        EXPECT_EQ(read_host_file(dir / "QIVO0004.PCX").size(), 3297u);
        EXPECT_EQ(read_host_file(dir / "QIVO0005.PCX").size(), 3297u);
    }
    // Nothing was written beside a directory under its name.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(rig.sim.drive_c_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(entry.is_directory() || name.rfind("QIVO", 0) == 0) << entry.path();
    }
}

// A panel file: a header of any content, then the coded bytes.
std::vector<uint8_t> panel_file(const std::vector<uint8_t>& coded) {
    // 128 header bytes of 0xEE, then the coded bytes unchanged.
    std::vector<uint8_t> file(128 + coded.size(), 0xEE);  // the header is not looked at
    std::copy(coded.begin(), coded.end(), file.begin() + 128);
    return file;
}

TEST(PanelImage, DecodesTwentyLinesOf320WithRunsCarryingAcrossLines) {
    SimMachine sim;
    // Decoding trace: 0xC1 then 0xC9 gives pixel 0; the literal 0x05 gives pixel 1; the zero-count
    // run adds nothing; five runs of 0x20 fill pixels 2 to 316. The run of six 0x30 then fills 317
    // to 322, crossing the line end at 320. The 6077 literals, all below 0xC0, fill the rest up to
    // 6400.
    std::vector<uint8_t> coded;
    coded.push_back(0xC1);  // one pixel
    coded.push_back(0xC9);
    coded.push_back(0x05);  // one literal
    coded.push_back(0xC0);  // a run of nothing: no pixel
    coded.push_back(0x77);
    for (int i = 0; i < 5; ++i) {  // 5 * 63 = 315 pixels, the line ends at 317
        coded.push_back(0xFF);
        coded.push_back(0x20);
    }
    coded.push_back(0xC6);  // 6 pixels: 3 on line 0, 3 on line 1
    coded.push_back(0x30);
    for (int i = 0; i < 6400 - 323; ++i) {
        coded.push_back(static_cast<uint8_t>(i % 0xC0));
    }
    coded.push_back(0x0C);  // the palette after the picture is never read
    coded.insert(coded.end(), 768, 0xAB);
    sim.put_file("vcr.pcx", panel_file(coded));

    PanelImage image(sim.files);
    ASSERT_TRUE(image.load_panel_file());
    ASSERT_TRUE(image.decode_panel_image());
    const Sprite& sprite = image.panel_sprite();
    ASSERT_EQ(sprite.width(), 320);
    ASSERT_EQ(sprite.height(), 20);
    const uint8_t* pixels = sprite.pixels();
    EXPECT_EQ(pixels[0], 0xC9);
    EXPECT_EQ(pixels[1], 0x05);
    EXPECT_EQ(pixels[2], 0x20);
    EXPECT_EQ(pixels[316], 0x20);
    for (int i = 317; i < 323; ++i) {
        EXPECT_EQ(pixels[i], 0x30) << i;
    }
    for (int i = 323; i < 6400; ++i) {
        ASSERT_EQ(pixels[i], (i - 323) % 0xC0) << i;
    }
    EXPECT_EQ(sim.files.open_files(), 0);
}

TEST(PanelImage, DataEndingEarlyGivesColourZeroAndReadsNothingBeyond) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> first;  // the first pixels; all the others are 0
    };
    // Any pixel the data does not reach stays 0. A count byte at the very end, with no value after
    // it, adds no pixels. A 60-byte file is too short to reach past the header.
    const Case cases[] = {
        {"empty file", {}, {}},
        {"header only, cut short", std::vector<uint8_t>(60, 9), {}},
        {"a few pixels", panel_file({7, 8, 0xC3, 9}), {7, 8, 9, 9, 9}},
        {"count byte without its value", panel_file({4, 0xC5}), {4}},
        {"only runs of nothing", panel_file({0xC0, 1, 0xC0, 2, 0xC0}), {}},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        sim.put_file("vcr.pcx", c.file);
        PanelImage image(sim.files);
        // Loading succeeds even for an empty or short file. Only a missing file or a failed or
        // short read makes it fail, as the next test shows.
        ASSERT_TRUE(image.load_panel_file()) << c.what;
        ASSERT_TRUE(image.decode_panel_image()) << c.what;
        std::vector<uint8_t> expected(6400, 0);
        std::copy(c.first.begin(), c.first.end(), expected.begin());
        const uint8_t* pixels = image.panel_sprite().pixels();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels)) << c.what;
    }
}

TEST(PanelImage, LoadFailsWithoutTheWholeFileAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        bool present;
        void (*fault)(FileFaults&);
    };
    const Case cases[] = {
        {"missing", false, [](FileFaults&) {}},
        {"open fails", true, [](FileFaults& f) { f.fail_open = "VCR.PCX"; }},
        {"read fails", true, [](FileFaults& f) { f.fail_reads = true; }},
        {"read comes back short", true, [](FileFaults& f) { f.read_budget = 500; }},
    };
    for (const Case& c : cases) {
        SimMachine sim;
        if (c.present) {
            sim.put_file("vcr.pcx", panel_file(std::vector<uint8_t>(1000, 3)));
        }
        // Each case brings one fault. Loading must then fail with a failure message, close every
        // file and keep no sprite, and report the file as found only if it was put there.
        c.fault(sim.files.faults());
        PanelImage image(sim.files);
        EXPECT_FALSE(image.load_panel_file()) << c.what;
        EXPECT_EQ(image.panel_file_found(), c.present) << c.what;
        EXPECT_FALSE(image.load_failure().empty()) << c.what;
        EXPECT_EQ(sim.files.open_files(), 0) << c.what;
        EXPECT_FALSE(image.has_sprite()) << c.what;
    }
}

TEST(PanelImage, ReadFromTheCurrentDirectoryFirstThenWhereTheMachineKeepsItAndReleased) {
    SimMachine sim;
    std::ofstream(sim.drive_c_path("vcr.pcx")) << std::string(200, '\x01');
    PanelImage image(sim.files);
    // The rig's root of drive C is not one of the places searched, so the file there is neither
    // loaded nor reported as found.
    EXPECT_FALSE(image.load_panel_file());  // drive C is not where it is looked for
    EXPECT_FALSE(image.panel_file_found());

    const std::vector<uint8_t> kept = panel_file({0xC4, 7});
    std::ofstream(sim.data_path("vcr.pcx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(kept.data()),
               static_cast<std::streamsize>(kept.size()));
    ASSERT_TRUE(image.load_panel_file());
    EXPECT_EQ(image.panel_file_name(), sim.data_path("vcr.pcx").string());
    ASSERT_TRUE(image.decode_panel_image());
    // 0xC4 then 7 is a run of four pixels, so pixel 3 is the last pixel of the run.
    EXPECT_EQ(image.panel_sprite().pixels()[3], 7);

    // The file put in the current directory is then loaded in place of the one in the data
    // directory, and its run of 6 shows up at pixel 3.
    sim.put_file("VCR.PCX", panel_file({0xC4, 6}));  // found without regard to case
    ASSERT_TRUE(image.load_panel_file());
    ASSERT_TRUE(image.decode_panel_image());
    EXPECT_TRUE(image.has_sprite());
    EXPECT_EQ(image.panel_sprite().pixels()[3], 6);
    image.release();
    EXPECT_FALSE(image.has_sprite());
}

}  // namespace
}  // namespace qivo
