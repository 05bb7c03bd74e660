#include "sound/adpcm.h"

#include <algorithm>

namespace qivo {

namespace {

constexpr size_t INDEX_COUNT = ADPCM_STEP_TABLE.size();

// Each (index, code) pair folded into one table entry, so that a sample costs two loads, an add
// and a clamp: this runs at interrupt time. The entries come from the same per-code arithmetic
// that the encoder simulates, so the two cannot disagree.
struct CodeTables {
    std::array<int32_t, INDEX_COUNT * 16> diff{};
    std::array<uint16_t, INDEX_COUNT * 16> next_row{};  // next index * 16
};

constexpr CodeTables make_code_tables() {
    CodeTables tables;
    for (size_t index = 0; index < INDEX_COUNT; ++index) {
        for (uint8_t code = 0; code < 16; ++code) {
            tables.diff[index * 16 + code] = adpcm_code_diff(ADPCM_STEP_TABLE[index], code);
            tables.next_row[index * 16 + code] =
                static_cast<uint16_t>(adpcm_next_index(static_cast<int>(index), code) * 16);
        }
    }
    return tables;
}

constexpr CodeTables CODE_TABLES = make_code_tables();

}  // namespace

size_t decode_adpcm_block(std::span<const uint8_t> block,
                          std::span<uint8_t, SOUND_BUFFER_BYTES> out) {
    if (block.size() < 3) {
        return 0;
    }
    const size_t count =
        std::min<size_t>(static_cast<size_t>(block[0] | (block[1] << 8)), SOUND_BUFFER_BYTES);
    if (count == 0) {
        return 0;
    }
    const uint8_t first = block[2];
    out[0] = first;
    if (count == 1 || block.size() < ADPCM_HEADER_BYTES) {
        return 1;
    }

    const uint8_t* codes = block.data() + ADPCM_HEADER_BYTES;
    const size_t codes_held = (block.size() - ADPCM_HEADER_BYTES) * 2;
    size_t remaining = std::min(count - 1, codes_held);
    const size_t written = remaining + 1;

    const int32_t* diff = CODE_TABLES.diff.data();
    const uint16_t* next_row = CODE_TABLES.next_row.data();
    int32_t predictor = (static_cast<int32_t>(first) - 128) * 256;
    uint32_t row = static_cast<uint32_t>(std::min<int>(block[3], ADPCM_MAX_INDEX)) * 16;
    uint8_t* sample = out.data() + 1;

    auto decode_code = [&](uint32_t code) {
        predictor = std::clamp(predictor + diff[row + code], -32768, 32767);
        row = next_row[row + code];
        *sample++ = static_cast<uint8_t>((predictor >> 8) + 128);
    };
    while (remaining >= 2) {
        const uint32_t pair = *codes++;
        decode_code(pair & 15);
        decode_code(pair >> 4);
        remaining -= 2;
    }
    if (remaining == 1) {
        decode_code(*codes & 15u);
    }
    return written;
}

}  // namespace qivo
