// Encodes unsigned 8-bit sound into the movie's ADPCM blocks. The encoder runs the decoder's
// own arithmetic as it goes, so the predictor it aims from is exactly the one the player will
// have, and the two never drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qivo {

inline constexpr size_t ADPCM_MAX_SAMPLES = 4000;

// One block: N (u16), the first sample, the initial step index, then N - 1 codes, low nibble
// first. No samples give no block at all (an empty sound block, which plays nothing); more
// than ADPCM_MAX_SAMPLES throw std::invalid_argument.
std::vector<uint8_t> encode_adpcm_block(std::span<const uint8_t> samples);

}  // namespace qivo
