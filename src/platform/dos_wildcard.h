// The wildcards of DOS's find-first, for every machine that lists files.
#pragma once

#include <string_view>

namespace qivo {

// DOS wildcard match without regard to case: '?' is any one character, '*' any run.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace qivo
