/*
 * Loads a play list file into a fixed text buffer and cuts that text in place into NUL-ended
 * words. The entries are pointers to these words, so they stay valid only until the text is read
 * again. read_play_list drives next_list_token, which draws bytes through next_char using
 * token_pos_ and token_left_. A failed read may leave the file open for close_play_list.
 */
#include "movie/play_list.h"

#include <string>

namespace qivo {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool PlayList::read_play_list(std::string_view name) {
    const std::string what = "play list " + std::string(name);
    list_file_ = files_.open_read(name);
    if (list_file_ == NO_FILE) {
        errors_.raise(ERR_LIST_OPEN, what, files_.last_error());
        return false;
    }
    // The length comes from seeking to the end, and the file is then rewound for the read.
    const int64_t length = files_.seek(list_file_, 0, SeekFrom::END);
    files_.seek(list_file_, 0, SeekFrom::START);
    if (length < 0) {
        errors_.raise(ERR_LIST_READ, what, files_.last_error());
        return false;
    }
    // A longer file does not fit the text area; it is refused rather than cut.
    if (length > PLAY_LIST_TEXT_BYTES) {
        errors_.raise(ERR_LIST_READ, what,
                      "longer than " + std::to_string(PLAY_LIST_TEXT_BYTES) + " bytes");
        return false;
    }
    const auto count = static_cast<uint32_t>(length);
    const int32_t got = files_.read(list_file_, list_text_.data(), count);
    if (got < 0 || static_cast<uint32_t>(got) < count) {
        errors_.raise(ERR_LIST_READ, what, got < 0 ? files_.last_error() : "file read short");
        return false;  // the file stays open until close_play_list
    }
    files_.close(list_file_);
    list_file_ = NO_FILE;
    // count is at most PLAY_LIST_TEXT_BYTES here, and list_text_ holds one byte more, so this
    // index stays inside it.
    list_text_[count] = '\0';

    token_pos_ = 0;
    token_left_ = static_cast<uint16_t>(count);
    int stored = 0;
    while (const char* word = next_list_token()) {
        // A word starting with '#' is skipped; if a blank followed it, next_list_token has already
        // dropped the rest of its line.
        if (word[0] == '#') {
            continue;
        }
        if (stored == PLAY_LIST_NAMES) {
            errors_.raise(ERR_LIST_OVERFLOW, what, "more than 20 names");
            return false;
        }
        list_entries_[stored++] = word;
    }
    // An empty or comment-only file leaves -1 here.
    list_last_ = stored - 1;
    return true;
}

char PlayList::next_char() {
    // Once the text is used up this keeps returning NUL without moving token_pos_, which
    // next_list_token relies on to place the final NUL.
    if (token_left_ == 0) {
        return '\0';
    }
    --token_left_;
    return list_text_[token_pos_++];
}

const char* PlayList::next_list_token() {
    char c = next_char();
    while (is_blank(c)) {
        c = next_char();
    }
    if (c == '\0') {
        return nullptr;
    }
    const uint32_t start = token_pos_ - 1;
    uint32_t end = 0;  // where the character that ends the word stands
    do {
        const bool at_end = token_left_ == 0;
        c = next_char();
        // When the word runs to the text's end, next_char returns NUL without advancing, so end is
        // one past its last byte; otherwise end is the blank just read. For the text "ab" alone:
        // start 0, end 2, and list_text_[2] becomes the NUL.
        end = at_end ? token_pos_ : token_pos_ - 1;
    } while (c != '\0' && !is_blank(c));
    list_text_[end] = '\0';
    // After a blank the rest of the line is dropped, its line end included.
    if (c == ' ' || c == '\t') {
        while (token_left_ > 0) {
            c = next_char();
            if (c == '\r' || c == '\n') {
                break;
            }
        }
    }
    return &list_text_[start];
}

void PlayList::set_single_movie(const char* name) {
    list_entries_[0] = name;
    list_last_ = 0;
}

const char* PlayList::play_list_entry(int i) const {
    if (i < 0 || i > list_last_) {
        return nullptr;
    }
    return list_entries_[static_cast<size_t>(i)];
}

void PlayList::close_play_list() {
    if (list_file_ != NO_FILE) {
        files_.close(list_file_);
        list_file_ = NO_FILE;
    }
}

}  // namespace qivo
