// The encoder's speed on 320x200 frames, and how small DOUBLE.QVO's pictures are beside what
// people use instead: an animated GIF of the same frames (each frame only the rectangle that
// changed, as GIF optimisers write them) and zlib at level 9 over the raw frames. Every figure
// is a counter, so that tools/bench.sh can gather them from the JSON output:
//  - encode/effort_<n>: frames per second encoding the first 60 frames at effort n;
//  - encode/double_movie: the whole movie once at the default effort ("frames" per iteration),
//    with the bytes of its pictures as QVO block codes, as the GIF and as zlib, and raw.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_movie.h"
#include "codec/demo_set.h"
#include "codec/encode_job.h"
#include "codec/movie_encoder.h"
#include "codec/movie_stats.h"
#include "peers.h"

namespace {

using qivo::codec::DemoMovieSpec;
using qivo::codec::Palette;

struct Frames {
    uint16_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<const Palette*> palettes;
    Palette day{}, night{};
};

// The frames of DOUBLE.QVO, drawn as the demonstration draws them.
const Frames& double_frames() {
    static const Frames frames = [] {
        const DemoMovieSpec& spec = bench::double_spec();
        const qivo::codec::DemoScene scene(spec.style);
        const uint32_t count = static_cast<uint32_t>(spec.seconds * 15 + 0.5);
        const qivo::codec::DemoMusic music = qivo::codec::make_demo_music(spec.seconds, 1500, 1);
        Frames f;
        f.width = spec.style.width;
        f.height = spec.style.height;
        f.day = scene.palette(false);
        f.night = scene.palette(true);
        const uint32_t night_at = count / 2 / 30 * 30;
        std::vector<int32_t> hints;
        for (uint32_t t = 0; t < count; ++t) {
            std::vector<uint8_t> pixels;
            scene.draw(t, music.levels[std::min<size_t>(t, music.levels.size() - 1)], pixels,
                       hints);
            f.pictures.push_back(std::move(pixels));
            f.palettes.push_back(t >= night_at ? &f.night : &f.day);
        }
        return f;
    }();
    return frames;
}

// Encodes the frames as `qvo encode` does at the given effort, from the pictures alone (no
// hints from the scene). Returns the frames encoded.
size_t encode_frames(int effort, size_t limit) {
    const Frames& f = double_frames();
    qivo::codec::EncodeSettings settings;
    qivo::codec::set_effort(settings, effort);
    settings.data_rate = 0;
    qivo::codec::MovieEncoder encoder(f.width, f.height, settings);
    const size_t count = std::min(limit, f.pictures.size());
    for (size_t t = 0; t < count; ++t) {
        qivo::codec::IndexedFrame frame;
        frame.pixels = f.pictures[t];
        frame.palette = f.palettes[t];
        encoder.add_frame(frame);
    }
    benchmark::DoNotOptimize(encoder.frames());
    return count;
}

void BM_EncodeFrames(benchmark::State& state, int effort) {
    double_frames();
    size_t frames = 0;
    for (auto _ : state) {
        frames += encode_frames(effort, 60);
    }
    state.counters["effort"] = effort;
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// --- The sizes ------------------------------------------------------------------------------

size_t gif_bytes(const Frames& f) {
    std::vector<bench::GifFrame> frames;
    for (size_t t = 0; t < f.pictures.size(); ++t) {
        frames.push_back({f.pictures[t].data(), f.palettes[t]->data()});
    }
    return bench::gif_animation(f.width, f.height, frames).size();
}

size_t zlib_bytes(const Frames& f) {
    std::vector<uint8_t> raw;
    for (size_t t = 0; t < f.pictures.size(); ++t) {
        raw.insert(raw.end(), f.pictures[t].begin(), f.pictures[t].end());
        if (t == 0 || *f.palettes[t] != *f.palettes[t - 1]) {
            raw.insert(raw.end(), f.palettes[t]->begin(), f.palettes[t]->end());
        }
    }
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
    return length;
}

// The whole movie at the default effort, timed as one iteration, with the sizes beside it.
void BM_DoubleMovie(benchmark::State& state) {
    const Frames& f = double_frames();
    size_t frames = 0;
    for (auto _ : state) {
        frames = encode_frames(qivo::codec::DEFAULT_EFFORT, f.pictures.size());
    }
    const size_t qvo = qivo::codec::movie_stats(bench::double_movie()).picture_bytes();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["effort"] = qivo::codec::DEFAULT_EFFORT;
    state.counters["raw_bytes"] =
        static_cast<double>(f.pictures.size() * size_t{f.width} * f.height);
    state.counters["qvo_bytes"] = static_cast<double>(qvo);
    state.counters["gif_bytes"] = static_cast<double>(gif_bytes(f));
    state.counters["zlib_bytes"] = static_cast<double>(zlib_bytes(f));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (const int effort : {0, qivo::codec::DEFAULT_EFFORT, 9}) {
        benchmark::RegisterBenchmark(("encode/effort_" + std::to_string(effort)).c_str(),
                                     BM_EncodeFrames, effort)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("encode/double_movie", BM_DoubleMovie)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
