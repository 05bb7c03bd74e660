// The player's settings: one small text file of one-letter settings, "C:\KIVRA3.INI", written by
// the setup program (kv3setup) and read once at start-up.
//
// The text is a row of tokens separated by runs of blanks and tabs. Line ends are not
// separators: a CR or LF belongs to the token it stands in, so every setting sits on one line.
// Each token is judged by its first character alone: A (hexadecimal), D, I, M, P, S (decimal)
// and G (the snapshot directory, up to the next blank or tab) take the value that follows the
// letter directly; any other token is ignored. Only the first 128 bytes of the file count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qivo {

class Console;
class Files;

// The machine's speed class: which test movies it plays in time, and so which demonstration.
inline constexpr uint16_t SPEED_SLOW = 1;
inline constexpr uint16_t SPEED_SINGLE = 2;
inline constexpr uint16_t SPEED_DOUBLE = 3;

inline constexpr const char* CONFIG_FILE_NAME = "C:\\KIVRA3.INI";
inline constexpr uint32_t CONFIG_READ_BYTES = 128;
inline constexpr const char* DEFAULT_SNAPSHOT_DIR = "C:\\";
// The snapshot directory holds a host path: up to the host's path length, with its
// terminating zero. A longer value is refused, never cut.
inline constexpr size_t SNAPSHOT_DIR_BYTES = 4096;

struct PlayerConfig {
    uint8_t config_p = 0;
    uint16_t config_i = 7;
    uint16_t config_a = 0x220;
    uint16_t config_d = 1;
    uint16_t config_m = 0;
    std::array<char, SNAPSHOT_DIR_BYTES> snapshot_dir{'C', ':', '\\', '\0'};
    uint16_t speed_class = 1;  // SPEED_SLOW

    std::string_view snapshot_directory() const { return snapshot_dir.data(); }
    // False, with the directory unchanged, when `dir` does not fit.
    bool set_snapshot_dir(std::string_view dir);
};

// The number at `pos`: hexadecimal digits (either case), or decimal digits, up to the first
// other character or the end. No digit gives 0; larger numbers keep their low 16 bits.
uint16_t parse_hex(std::string_view text, size_t pos);
uint16_t parse_decimal(std::string_view text, size_t pos);

// Moves `pos` past the token it stands in and past the blanks and tabs after it. False when the
// text ends first.
bool next_token(std::string_view text, size_t& pos);

// Why `dir` cannot stand as the G setting of a file that reads back the same (a blank or tab
// would end it, a control character is no part of a directory name), or nothing when it can.
std::optional<std::string> snapshot_dir_problem(std::string_view dir);

// The one line of settings that read_config reads back to exactly these values, or nothing,
// with the reason in `why`, when they cannot be written so: a snapshot directory that
// snapshot_dir_problem refuses, or a line longer than the bytes the player reads.
std::optional<std::string> format_config(const PlayerConfig& config, std::string* why = nullptr);

// Reads and parses the configuration file. Used by the player's configuration step and by the
// setup program, so that both see a file the same way.
class Configuration {
public:
    Configuration(Files& files, Console& console) : files_(files), console_(console) {}

    // Sets every default, then reads at most the first 128 bytes of the file (the text ends at
    // a zero byte) and parses them. False only when the file cannot be opened.
    bool read_config(std::string_view path);
    // After read_config returned false: whether no file of that name exists at all, which is the
    // only case in which a new one may be made. A file that is there but cannot be read (no
    // permission, a directory, a FIFO) holds settings that someone made.
    bool file_missing() const { return file_missing_; }
    // The system's reason why the file could not be opened.
    const std::string& open_failure() const { return open_failure_; }
    // Stores the value of every setting the text gives, later letters replacing earlier ones.
    void parse_config(std::string_view text);

    // The S setting as the file wrote it ("S9", "S-1"), for a message about its value; empty
    // while no file read gave one.
    const std::string& speed_class_setting() const { return speed_class_setting_; }

    PlayerConfig& config() { return config_; }
    const PlayerConfig& config() const { return config_; }

private:
    Files& files_;
    Console& console_;
    PlayerConfig config_;
    std::string speed_class_setting_;
    bool file_missing_ = false;
    std::string open_failure_;
};

}  // namespace qivo
