/*
 * Turns the settings text into a PlayerConfig and back. read_config resets every default, reads at
 * most 128 bytes and hands them to parse_config. That walks the tokens with next_token and chooses
 * the parser by each token's first character: parse_hex, parse_decimal or token_value.
 * format_config builds the one line that reads back to the same values; it first checks the
 * directory with snapshot_dir_problem, then checks the whole line against the 128 bytes that
 * read_config takes.
 */
#include "shell/config.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"

namespace qivo {

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t';
}

// The value of a token: everything after the letter up to the next blank or tab.
std::string_view token_value(std::string_view text, size_t pos) {
    // The value starts just after the letter at `pos`: in "GD:\SNAP I7", with `pos` 0, it is
    // "D:\SNAP".
    const size_t start = pos + 1;
    size_t end = start;
    while (end < text.size() && !is_separator(text[end])) {
        ++end;
    }
    return text.substr(start, end - start);
}

}  // namespace

bool PlayerConfig::set_snapshot_dir(std::string_view dir) {
    // The array keeps room for the terminating zero, so 4095 characters fit and 4096 are refused
    // with the earlier directory kept whole.
    if (dir.size() >= snapshot_dir.size()) {
        return false;
    }
    std::copy(dir.begin(), dir.end(), snapshot_dir.begin());
    snapshot_dir[dir.size()] = '\0';
    return true;
}

uint16_t parse_hex(std::string_view text, size_t pos) {
    uint16_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        uint16_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint16_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint16_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint16_t>(c - 'a' + 10);
        } else {
            break;
        }
        // "A220" builds 0x2, 0x22, then 0x220; "12345" would give 0x12345, cut to 0x2345.
        value = static_cast<uint16_t>((value << 4) | digit);  // keeps the low 16 bits
    }
    return value;
}

uint16_t parse_decimal(std::string_view text, size_t pos) {
    uint16_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // "70000" gives 70000 - 65536 = 4464.
        value = static_cast<uint16_t>(value * 10 + (text[pos] - '0'));  // keeps the low 16 bits
    }
    return value;
}

bool next_token(std::string_view text, size_t& pos) {
    // The first loop skips the rest of the current token, letter included; the second skips the
    // run of blanks and tabs. With only blanks left, false ends the parse.
    while (pos < text.size() && !is_separator(text[pos])) {
        ++pos;
    }
    while (pos < text.size() && is_separator(text[pos])) {
        ++pos;
    }
    return pos < text.size();
}

std::optional<std::string> snapshot_dir_problem(std::string_view dir) {
    for (const char c : dir) {
        if (is_separator(c)) {
            return "a blank or tab would end the setting";
        }
        // Read as unsigned, so bytes from 0x80 up pass instead of counting as negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "a control character is no part of a directory name";
        }
    }
    // The characters are checked before the length, so a long name that holds a blank is reported
    // for the blank.
    if (dir.size() >= SNAPSHOT_DIR_BYTES) {
        return "longer than " + std::to_string(SNAPSHOT_DIR_BYTES - 1) + " characters";
    }
    return std::nullopt;
}

std::optional<std::string> format_config(const PlayerConfig& config, std::string* why) {
    const std::string_view dir = config.snapshot_directory();
    if (auto problem = snapshot_dir_problem(dir)) {
        if (why != nullptr) {
            *why = "snapshot directory: " + *problem;
        }
        return std::nullopt;
    }
    // G comes first: its value runs to the next blank, so it must not be the token that the
    // line end is attached to.
    char numbers[64];
    // 64 bytes are more than enough: at most 6 + 7 + 7 + 7 + 5 + 7 + 2 = 41 characters, as P is 8
    // bits wide (3 digits) and each other number is 16 bits (5 digits, or 4 in hexadecimal).
    std::snprintf(numbers, sizeof numbers, " A%X I%u D%u M%u P%u S%u\r\n",
                  static_cast<unsigned>(config.config_a), static_cast<unsigned>(config.config_i),
                  static_cast<unsigned>(config.config_d), static_cast<unsigned>(config.config_m),
                  static_cast<unsigned>(config.config_p),
                  static_cast<unsigned>(config.speed_class));
    std::string line = "G";
    line += dir;
    line += numbers;
    // With the defaults the numbers take 22 bytes and "G" one more, so the directory may have 128
    // - 23 = 105 characters.
    if (line.size() > CONFIG_READ_BYTES) {
        if (why != nullptr) {
            *why = "snapshot directory too long: the player reads only the first " +
                   std::to_string(CONFIG_READ_BYTES) + " bytes of the file, so it may have " +
                   std::to_string(CONFIG_READ_BYTES - (line.size() - dir.size())) +
                   " characters at most";
        }
        return std::nullopt;
    }
    return line;
}

bool Configuration::read_config(std::string_view path) {
    // The defaults are set before the open, so a file that cannot be opened leaves the defaults,
    // and no S text stays from an earlier read.
    config_ = PlayerConfig{};
    speed_class_setting_.clear();
    const FileHandle file = files_.open_read(path);
    if (file == NO_FILE) {
        open_failure_ = files_.last_error();
        // Tells a missing file apart from one that exists but could not be opened.
        file_missing_ = files_.file_kind(path) == FileKind::MISSING;
        return false;
    }
    std::array<char, CONFIG_READ_BYTES> bytes{};
    const int32_t got = files_.read(file, bytes.data(), CONFIG_READ_BYTES);
    files_.close(file);
    // A failed or short read still counts as a file that was found: what was read is used.
    const size_t length = got > 0 ? static_cast<size_t>(got) : 0;
    parse_config(std::string_view(bytes.data(), length));
    return true;
}

void Configuration::parse_config(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.empty()) {
        return;
    }
    size_t pos = 0;
    // The first token is judged at position 0. Text that begins with a blank falls to default
    // here, and next_token then skips only the blanks.
    do {
        switch (text[pos]) {
            case 'A':
                config_.config_a = parse_hex(text, pos + 1);
                break;
            case 'D':
                config_.config_d = parse_decimal(text, pos + 1);
                break;
            case 'I':
                config_.config_i = parse_decimal(text, pos + 1);
                break;
            case 'M':
                config_.config_m = parse_decimal(text, pos + 1);
                break;
            case 'P':
                // Only the low 8 bits stay: "P300" gives 300 - 256 = 44.
                config_.config_p = static_cast<uint8_t>(parse_decimal(text, pos + 1));
                break;
            case 'S': {
                // A sign is no digit, so "S-1" gives speed class 0 while the kept text still says
                // "S-1".
                config_.speed_class = parse_decimal(text, pos + 1);
                const std::string_view value = token_value(text, pos);
                speed_class_setting_ =
                    "S" + std::string(value.substr(0, value.find_first_of("\r\n")));
                break;
            }
            case 'G': {
                const std::string_view dir = token_value(text, pos);
                if (!config_.set_snapshot_dir(dir)) {
                    // Cutting would send snapshots to some other directory; the earlier value
                    // stays and the user is told.
                    console_.write_err("qivo: configuration: snapshot directory longer than " +
                                       std::to_string(SNAPSHOT_DIR_BYTES - 1) +
                                       " characters refused; keeping " +
                                       std::string(config_.snapshot_directory()) + "\n");
                }
                break;
            }
            default:
                break;  // any other character, lower-case letters included
        }
    } while (next_token(text, pos));
}

}  // namespace qivo
