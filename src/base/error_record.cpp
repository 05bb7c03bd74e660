/*
 * Turns error codes into the text the final line prints, and keeps the run's first failure while
 * each failure is told to standard error as it is raised.
 */
#include "base/error_record.h"

#include <string>

#include "platform/console.h"

namespace qivo {

const char* error_text(ErrorCode code) {
    switch (code) {
        case ERR_NONE:
            return "no error";
        case ERR_LIST_OPEN:
            return "";
        case ERR_LIST_MEMORY:
            return "memory error play list";
        case ERR_LIST_READ:
            return "read error play list";
        case ERR_LIST_OVERFLOW:
            return "overflow error play list";
        case ERR_VIDEO_READ:
            return "read error video";
        case ERR_VIDEO_OPEN:
            return "open error video";
        case ERR_INDEX_READ:
            return "read error index";
        case ERR_INDEX_MISSING:
            return "could not find index";
        case ERR_READ_BUFFER:
            return "memory error read buffer";
        // Any code without a case of its own reads as an internal error.
        default:
            return "internal error";
    }
}

void ErrorRecord::raise(ErrorCode code, std::string_view what, std::string_view why) {
    if (!quiet_) {
        std::string line = "qivo: ";
        line += what;
        if (!why.empty()) {
            line += ": ";
            line += why;
        }
        line += '\n';
        console_.write_err(line);
    }
    // Only the first failure is kept: later raises still print their line unless quiet, but leave
    // the code, what and why as they were.
    if (code_ == ERR_NONE) {
        code_ = code;
        what_ = what;
        why_ = why;
    }
}

}  // namespace qivo
