// How a fuzz target reports an input that breaks one of its rules without a sanitizer noticing:
// a line through the sanitizer's report stream, which outlives -close_fd_mask, then an abort, so
// that libFuzzer keeps the input as a finding.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

namespace qivo::fuzz {

[[noreturn]] inline void fail(const char* target, const std::string& what) {
    __sanitizer_report_error_summary((std::string(target) + ": " + what).c_str());
    std::abort();
}

}  // namespace qivo::fuzz
