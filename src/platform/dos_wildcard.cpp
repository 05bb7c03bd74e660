/*
 * Matches a name against a DOS pattern, comparing characters case-blind through toupper, with one
 * remembered '*' to retry from.
 */
#include "platform/dos_wildcard.h"

#include <cctype>

namespace qivo {

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtracking point for the last '*'.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || std::toupper(static_cast<unsigned char>(pattern[p])) ==
                                      std::toupper(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace qivo
