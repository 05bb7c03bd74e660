// A change map: one byte per 8x8 block of the picture, row by row; nonzero sends the block to the
// screen as well as to the back picture.
#pragma once

#include <array>
#include <cstdint>

namespace qivo {

inline constexpr int CHANGE_MAP_ENTRIES = 1000;
using ChangeMap = std::array<uint8_t, CHANGE_MAP_ENTRIES>;

}  // namespace qivo
