// The sound as the player hands it to the device: 22050 unsigned 8-bit samples a second, at
// most one 4000-byte buffer per frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qivo {

inline constexpr uint32_t SOUND_RATE = 22050;
inline constexpr size_t SOUND_BUFFER_BYTES = 4000;
inline constexpr uint8_t SILENT_SAMPLE = 128;  // unsigned 8-bit: the middle is silence

inline constexpr uint32_t VOLUME_MAX = 0x7FFF;
inline constexpr uint32_t FORMAT_BASE = 0x100;
inline constexpr uint32_t FORMAT_MODE2 = 0x110;

}  // namespace qivo
