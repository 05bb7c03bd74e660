// The run's error record: one code for the whole run, 0 while all is well. The first failure
// stores its code; loops stop on it, and the run sequence prints its text at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qivo {

class Console;

using ErrorCode = uint16_t;
inline constexpr ErrorCode ERR_NONE = 0;
inline constexpr ErrorCode ERR_LIST_OPEN = 1;
inline constexpr ErrorCode ERR_LIST_MEMORY = 2;
inline constexpr ErrorCode ERR_LIST_READ = 3;
inline constexpr ErrorCode ERR_LIST_OVERFLOW = 4;
inline constexpr ErrorCode ERR_VIDEO_READ = 5;
inline constexpr ErrorCode ERR_VIDEO_OPEN = 6;
inline constexpr ErrorCode ERR_INDEX_READ = 7;
inline constexpr ErrorCode ERR_INDEX_MISSING = 8;
inline constexpr ErrorCode ERR_READ_BUFFER = 14;

// The message text of a code, as the final line prints it.
const char* error_text(ErrorCode code);

class ErrorRecord {
public:
    explicit ErrorRecord(Console& console) : console_(console) {}

    ErrorCode code() const { return code_; }
    bool ok() const { return code_ == ERR_NONE; }

    // Records a failure, unless one is recorded already, and tells standard error what failed
    // and why (`what` names the file or the step, `why` gives the system's reason).
    void raise(ErrorCode code, std::string_view what, std::string_view why = {});

    // What failed and why, as told for the recorded failure; empty while none is recorded.
    const std::string& failed_what() const { return what_; }
    const std::string& failed_why() const { return why_; }

    // The tools word a failure in one line of their own: a quiet record tells standard error
    // nothing and only keeps what failed and why.
    void set_quiet(bool quiet) { quiet_ = quiet; }

    // Only the configuration step clears the record, once its file has been read.
    void clear() {
        code_ = ERR_NONE;
        what_.clear();
        why_.clear();
    }

private:
    Console& console_;
    ErrorCode code_ = ERR_NONE;
    std::string what_;
    std::string why_;
    bool quiet_ = false;
};

}  // namespace qivo
