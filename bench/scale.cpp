// Processor time to enlarge one 320x200 picture into the window where SDL has only its software
// renderer: the sharp and crt modes (SharpResampler) in the window the player opens on a
// 1920x1080 desktop (960x720) and in a full 1920x1080 screen (1440x1080), beside what the
// nearest mode costs there (SDL's own nearest-neighbour stretch into a surface of that size) and
// beside the floor of writing every pixel of the picture once (memcpy of a finished one).
// Benchmarks are named scale/<what>/<width>x<height>.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/sharp_resampler.h"
#include "platform/vga.h"

namespace {

using namespace qivo;

struct Place {
    int width, height;
};
constexpr Place PLACES[] = {{960, 720}, {1440, 1080}};

// Stripes, blocks and a gradient: every column and line differs from its neighbours somewhere.
std::vector<uint32_t> test_picture() {
    std::vector<uint32_t> picture(SCREEN_BYTES);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const auto r = static_cast<uint32_t>((x * 255) / (SCREEN_WIDTH - 1));
            const uint32_t g = ((x / 8 + y / 8) % 2) * 200;
            const uint32_t b = (y % 2) * 255;
            picture[static_cast<size_t>(y) * SCREEN_WIDTH + x] = r << 16 | g << 8 | b;
        }
    }
    return picture;
}

void count(benchmark::State& state, const Place& place) {
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(place.width) * place.height;
}

void resampled(benchmark::State& state, Place place, bool crt) {
    const std::vector<uint32_t> picture = test_picture();
    std::vector<uint32_t> out(static_cast<size_t>(place.width) * place.height);
    // The factors and scan lines PictureScaler gives each mode.
    const WholeFactors sharp = whole_factors_within(Viewport{0, 0, place.width, place.height});
    const WholeFactors stage =
        crt ? WholeFactors{std::max(1, sharp.x - 1), std::max(2, sharp.y)} : sharp;
    SharpResampler resampler;
    resampler.prepare(place.width, place.height, stage, crt ? scan_line_rows(stage.y) : 0);
    for (auto _ : state) {
        resampler.scale(picture.data(), out.data(), place.width * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count(state, place);
}

void sdl_nearest(benchmark::State& state, Place place) {
    std::vector<uint32_t> picture = test_picture();
    const auto free_surface = [](SDL_Surface* s) { SDL_FreeSurface(s); };
    const std::unique_ptr<SDL_Surface, decltype(free_surface)> source(
        SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 32,
                                           SCREEN_WIDTH * 4, SDL_PIXELFORMAT_RGB888),
        free_surface);
    const std::unique_ptr<SDL_Surface, decltype(free_surface)> target(
        SDL_CreateRGBSurfaceWithFormat(0, place.width, place.height, 32, SDL_PIXELFORMAT_RGB888),
        free_surface);
    if (!source || !target) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        SDL_SoftStretch(source.get(), nullptr, target.get(), nullptr);
        benchmark::DoNotOptimize(target->pixels);
        benchmark::ClobberMemory();
    }
    count(state, place);
}

void copy_floor(benchmark::State& state, Place place) {
    const std::vector<uint32_t> finished(static_cast<size_t>(place.width) * place.height, 0x405060);
    std::vector<uint32_t> out(finished.size());
    for (auto _ : state) {
        std::memcpy(out.data(), finished.data(), out.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count(state, place);
}

int register_all() {
    for (const Place& place : PLACES) {
        const std::string size = std::to_string(place.width) + "x" + std::to_string(place.height);
        benchmark::RegisterBenchmark(("scale/sharp/" + size).c_str(), resampled, place, false);
        benchmark::RegisterBenchmark(("scale/crt/" + size).c_str(), resampled, place, true);
        benchmark::RegisterBenchmark(("scale/sdl_nearest/" + size).c_str(), sdl_nearest, place);
        benchmark::RegisterBenchmark(("scale/copy/" + size).c_str(), copy_floor, place);
    }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
