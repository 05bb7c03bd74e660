// Nanoseconds per 320x200 frame for the picture paths of playback, beside copying 64000 bytes
// to two places (the back picture and the screen) with memcpy, measured in the same run. Each
// picture benchmark reports its processor time as a multiple of that copy's in the counter
// "x_memcpy2" (processor time, so that a busy machine does not skew the ratio).
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "movie/frame_slot.h"
#include "movie/picture_layout.h"
#include "platform/vga.h"
#include "video/block_decoder.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace {

using namespace qivo;
using Bytes = std::vector<uint8_t>;

// Screen memory and a DAC, with a retrace that comes and goes at every poll so that a key frame
// never waits: the benchmark measures drawing, not the display's refresh.
class BenchVga : public Vga {
public:
    void set_mode(uint8_t mode) override { mode_ = mode; }
    uint8_t mode() const override { return mode_; }
    uint8_t* screen() override { return screen_.data(); }
    void dac_write_index(uint8_t index) override { index_ = static_cast<uint16_t>(index * 3); }
    void dac_write_data(uint8_t value) override {
        dac_[index_] = value & 0x3F;
        index_ = static_cast<uint16_t>((index_ + 1) % 768);
    }
    void read_dac(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) override {
        r = dac_[index * 3];
        g = dac_[index * 3 + 1];
        b = dac_[index * 3 + 2];
    }
    uint8_t input_status() override { return (++polls_ & 1) != 0 ? INPUT_STATUS_RETRACE : 0; }

private:
    uint8_t mode_ = VIDEO_MODE_GRAPHICS;
    Bytes screen_ = Bytes(SCREEN_BYTES, 0);
    uint8_t dac_[768] = {};
    uint16_t index_ = 0;
    uint32_t polls_ = 0;
};

Bytes pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Whole-block copies, each from a nearby place that stays inside the picture: motion.
Bytes copy_frame() {
    const int16_t offsets[] = {0, 8, -8, 320, -320, 321, -321, 2, -2, 640, -641, 1};
    Bytes code;
    for (uint32_t block = 0; block < 1000; ++block) {
        const uint32_t row = block / 40;
        const uint32_t col = block % 40;
        int32_t d = offsets[block % 12];
        const bool edge = row == 0 || row == 24 || col == 0 || col == 39;
        if (edge) {
            d = 0;
        }
        const uint16_t raw = static_cast<uint16_t>(d & 0x3FFF);
        code.push_back(static_cast<uint8_t>(MODE_COPY | (raw >> 8)));
        code.push_back(static_cast<uint8_t>(raw & 0xFF));
    }
    return code;
}

// Every mode and sub-operation in turn, the copy modes with a few literals.
Bytes mixed_frame() {
    const Bytes raw = pattern(64, 3);
    const Bytes samples[] = {
        {0x00, 0x00},
        {0x00, 0x08},
        {0x40, 0x00, 0x05, 0x07, 0x10, 0x09, 0x20, 0x0A, 0xFF},
        {0x80, 0x00, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x0D, 0x08, 0x01, 0x0E, 0x0F, 0x3F},
        {OP_FILL, 0x1F},
        {OP_SHADE, 0x00, 0x00, 0xFF, 0xF0},
        {OP_QUARTERS, 1, 2, 3, 4},
        {OP_SQUARES, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
        {OP_RAW},
    };
    Bytes code;
    for (uint32_t block = 0; block < 1000; ++block) {
        const Bytes& sample = samples[block % 9];
        code.insert(code.end(), sample.begin(), sample.end());
        if (block % 9 == 8) {
            code.insert(code.end(), raw.begin(), raw.end());
        }
    }
    return code;
}

// The baseline, in nanoseconds per copy pair; the picture benchmarks compare against it.
double memcpy_two_nanos = 0;

double cpu_nanos(std::clock_t start, const benchmark::State& state) {
    return double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC / double(state.iterations());
}

void report(benchmark::State& state, std::clock_t start) {
    const double nanos = cpu_nanos(start, state);
    if (memcpy_two_nanos > 0) {
        state.counters["x_memcpy2"] = nanos / memcpy_two_nanos;
    }
}

void BM_memcpy_two_destinations(benchmark::State& state) {
    const Bytes source = pattern(PICTURE_BYTES, 1);
    Bytes back(PICTURE_BYTES);
    Bytes screen(PICTURE_BYTES);
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        std::memcpy(back.data(), source.data(), PICTURE_BYTES);
        std::memcpy(screen.data(), source.data(), PICTURE_BYTES);
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    memcpy_two_nanos = cpu_nanos(start, state);
}
BENCHMARK(BM_memcpy_two_destinations);

void BM_block_frame(benchmark::State& state, Bytes (*make)(), bool to_screen) {
    const PictureLayout layout = make_picture_layout(320, 200);
    const Bytes reference = pattern(PICTURE_BYTES, 2);
    const Bytes code = make();
    Bytes back(PICTURE_BYTES);
    Bytes screen(PICTURE_BYTES);
    ChangeMap map{};
    map.fill(to_screen ? 1 : 0);
    NoPointer pointer;
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        const size_t used = decode_block_frame(layout, reference.data(), code.data(), code.size(),
                                               back.data(), screen.data(), map, pointer);
        benchmark::DoNotOptimize(used);
        benchmark::ClobberMemory();
    }
    report(state, start);
}
BENCHMARK_CAPTURE(BM_block_frame, copies_screen, copy_frame, true);
BENCHMARK_CAPTURE(BM_block_frame, copies_back_only, copy_frame, false);
BENCHMARK_CAPTURE(BM_block_frame, mixed_screen, mixed_frame, true);
BENCHMARK_CAPTURE(BM_block_frame, mixed_back_only, mixed_frame, false);

void BM_key_frame(benchmark::State& state, bool half_width, bool to_screen) {
    BenchVga vga;
    Screen screen(vga);
    const PictureLayout layout = make_picture_layout(320, 200);
    uint32_t current_frame = 0;
    FramePointers frames;
    Presenter presenter(vga, screen, layout, current_frame, frames);
    const Bytes pixels = pattern(half_width ? 32000 : 64000, 4);
    const Bytes palette = pattern(768, 5);
    const ChangeMap& map = to_screen ? presenter.all_blocks_map() : presenter.no_blocks_map();
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        if (half_width) {
            presenter.draw_doubled_frame(pixels.data(), pixels.size(), presenter.back_picture(),
                                         palette.data(), map);
        } else {
            presenter.draw_raw_frame(pixels.data(), pixels.size(), presenter.back_picture(),
                                     palette.data(), map);
        }
        benchmark::ClobberMemory();
    }
    report(state, start);
}
BENCHMARK_CAPTURE(BM_key_frame, full_width_screen, false, true);
BENCHMARK_CAPTURE(BM_key_frame, full_width_back_only, false, false);
BENCHMARK_CAPTURE(BM_key_frame, half_width_screen, true, true);
BENCHMARK_CAPTURE(BM_key_frame, half_width_back_only, true, false);

}  // namespace

BENCHMARK_MAIN();
