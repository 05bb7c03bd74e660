// Where the tests find the programs that the build made.
#pragma once

#include <filesystem>

namespace qivo::test {

inline std::filesystem::path binary_dir() {
    return QIVO_BINARY_DIR;
}
inline std::filesystem::path source_dir() {
    return QIVO_SOURCE_DIR;
}

}  // namespace qivo::test
