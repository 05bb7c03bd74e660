// The play list: up to twenty movie names, played in order. It comes from a play list file
// (plain text, one name a line, '#' comments) or is one movie name on its own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error_record.h"
#include "platform/files.h"

namespace qivo {

inline constexpr int PLAY_LIST_NAMES = 20;
inline constexpr uint32_t PLAY_LIST_TEXT_BYTES = 2048;

class PlayList {
public:
    PlayList(Files& files, ErrorRecord& errors) : files_(files), errors_(errors) {}

    // Reads a play list file; false with ERR_LIST_OPEN, ERR_LIST_READ or ERR_LIST_OVERFLOW.
    bool read_play_list(std::string_view name);
    // The list becomes this one name, which the caller keeps valid while the list is in use.
    void set_single_movie(const char* name);
    // The name of entry i, or null when i lies past the last entry.
    const char* play_list_entry(int i) const;
    // Closes a play list file that a failed read left open.
    void close_play_list();

    // Number of the last entry: entries minus 1 (0 for one movie, -1 for a list without names).
    int list_last() const { return list_last_; }

private:
    const char* next_list_token();
    char next_char();

    Files& files_;
    ErrorRecord& errors_;
    FileHandle list_file_ = NO_FILE;
    // One byte more than the largest file, for the NUL that ends a word running to its end.
    std::array<char, PLAY_LIST_TEXT_BYTES + 1> list_text_{};
    std::array<const char*, PLAY_LIST_NAMES> list_entries_{};
    int list_last_ = -1;
    uint32_t token_pos_ = 0;
    uint16_t token_left_ = 0;
};

}  // namespace qivo
