#include "codec/adpcm_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "sound/adpcm.h"

namespace qivo {

namespace {

// How many samples the choice of the initial step index is judged on.
constexpr size_t INDEX_TRIAL_SAMPLES = 128;

struct DecoderState {
    int32_t predictor;
    int index;
};

// The 16-bit predictor value that decodes to the middle of the sample's output step.
int32_t target_of(uint8_t sample) {
    return (static_cast<int32_t>(sample) - 128) * 256 + 128;
}

// Picks the code that brings the decoder's predictor nearest the sample, applies it to the
// state exactly as the decoder will, and returns it with its squared error.
uint8_t encode_one(DecoderState& state, uint8_t sample, int64_t& squared_error) {
    const int32_t step = ADPCM_STEP_TABLE[static_cast<size_t>(state.index)];
    const int32_t target = target_of(sample);
    uint8_t best_code = 0;
    int32_t best_predictor = 0;
    int64_t best_error = -1;
    for (uint8_t code = 0; code < 16; ++code) {
        const int32_t predictor =
            adpcm_clamp_predictor(state.predictor + adpcm_code_diff(step, code));
        const int64_t error = static_cast<int64_t>(predictor - target) * (predictor - target);
        if (best_error < 0 || error < best_error) {
            best_error = error;
            best_code = code;
            best_predictor = predictor;
        }
    }
    state.predictor = best_predictor;
    state.index = adpcm_next_index(state.index, best_code);
    squared_error = best_error;
    return best_code;
}

int64_t trial_error(std::span<const uint8_t> samples, int index) {
    DecoderState state{(static_cast<int32_t>(samples[0]) - 128) * 256, index};
    int64_t total = 0;
    const size_t end = std::min(samples.size(), INDEX_TRIAL_SAMPLES + 1);
    for (size_t i = 1; i < end; ++i) {
        int64_t error = 0;
        encode_one(state, samples[i], error);
        total += error;
    }
    return total;
}

}  // namespace

std::vector<uint8_t> encode_adpcm_block(std::span<const uint8_t> samples) {
    if (samples.empty()) {
        return {};
    }
    if (samples.size() > ADPCM_MAX_SAMPLES) {
        throw std::invalid_argument("an ADPCM block holds at most 4000 samples, not " +
                                    std::to_string(samples.size()));
    }
    // The start index matters most at the block's head, where a step too small lags behind
    // a loud sound and one too large is noisy on a quiet one: try them all on the first samples.
    int best_index = 0;
    int64_t best_error = -1;
    if (samples.size() > 1) {
        for (int index = 0; index <= ADPCM_MAX_INDEX; ++index) {
            const int64_t error = trial_error(samples, index);
            if (best_error < 0 || error < best_error) {
                best_error = error;
                best_index = index;
            }
        }
    }

    const size_t count = samples.size();
    std::vector<uint8_t> block(adpcm_block_bytes(count), 0);
    block[0] = static_cast<uint8_t>(count & 0xFF);
    block[1] = static_cast<uint8_t>(count >> 8);
    block[2] = samples[0];
    block[3] = static_cast<uint8_t>(best_index);

    DecoderState state{(static_cast<int32_t>(samples[0]) - 128) * 256, best_index};
    for (size_t i = 1; i < count; ++i) {
        int64_t error = 0;
        const uint8_t code = encode_one(state, samples[i], error);
        const size_t nibble = i - 1;
        uint8_t& byte = block[ADPCM_HEADER_BYTES + nibble / 2];
        byte = static_cast<uint8_t>(nibble % 2 == 0 ? (byte | code) : (byte | (code << 4)));
    }
    return block;
}

}  // namespace qivo
