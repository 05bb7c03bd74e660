// Decoding speed of the ADPCM sound blocks: the completion routine decodes one at interrupt
// time, so a block must take a small fraction of the time it plays for. Beside it, the floor of
// copying a plain block of as many samples, and the encoder's speed.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "codec/adpcm_encoder.h"
#include "sound/adpcm.h"

namespace {

using qivo::SOUND_BUFFER_BYTES;

// Music-like content: two tones and a little noise, so that the step index moves about.
std::vector<uint8_t> block_of_sound(size_t count) {
    std::vector<uint8_t> samples(count);
    uint32_t noise = 12345;
    for (size_t i = 0; i < count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = static_cast<double>(i) / 22050.0;
        const double v = 70 * std::sin(2 * M_PI * 440 * t) + 35 * std::sin(2 * M_PI * 1870 * t) +
                         static_cast<double>((noise >> 16) % 17) - 8;
        samples[i] = static_cast<uint8_t>(std::lround(128 + v));
    }
    return qivo::encode_adpcm_block(samples);
}

void BM_DecodeAdpcmBlock(benchmark::State& state) {
    const std::vector<uint8_t> block = block_of_sound(SOUND_BUFFER_BYTES);
    std::array<uint8_t, SOUND_BUFFER_BYTES> out{};
    size_t samples = 0;
    for (auto _ : state) {
        samples += qivo::decode_adpcm_block(block, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(samples) / 22050.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAdpcmBlock)->Name("adpcm/decode");

// The floor: a plain block of the same samples copied into the sound buffer, as the stream
// does for a movie without ADPCM.
void BM_CopyPlainBlock(benchmark::State& state) {
    std::vector<uint8_t> block(SOUND_BUFFER_BYTES, 128);
    std::array<uint8_t, SOUND_BUFFER_BYTES> out{};
    for (auto _ : state) {
        std::memcpy(out.data(), block.data(), block.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_CopyPlainBlock)->Name("adpcm/plain_copy");

void BM_EncodeAdpcmBlock(benchmark::State& state) {
    std::vector<uint8_t> samples(SOUND_BUFFER_BYTES);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(
            std::lround(128 + 120 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 22050.0)));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qivo::encode_adpcm_block(samples));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_EncodeAdpcmBlock)->Name("adpcm/encode");

}  // namespace

BENCHMARK_MAIN();
