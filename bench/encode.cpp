// The encoder's speed on 320x200 frames, and how small DOUBLE.QVO's pictures are beside what
// people use instead: an animated GIF of the same frames (each frame only the rectangle that
// changed, as GIF optimisers write them) and zlib at level 9 over the raw frames.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/demo_set.h"
#include "codec/encode_job.h"
#include "codec/movie_encoder.h"
#include "codec/movie_stats.h"

namespace {

using qivo::codec::DemoMovieSpec;
using qivo::codec::Palette;

struct Frames {
    uint16_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<const Palette*> palettes;
    Palette day{}, night{};
};

const DemoMovieSpec& double_spec() {
    for (const DemoMovieSpec& spec : qivo::codec::demo_movies()) {
        if (std::strcmp(spec.name, "DOUBLE.QVO") == 0) {
            return spec;
        }
    }
    std::abort();
}

// The frames of DOUBLE.QVO, drawn as the demonstration draws them.
const Frames& double_frames() {
    static const Frames frames = [] {
        const DemoMovieSpec& spec = double_spec();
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
    settings.block = qivo::codec::effort_settings(effort);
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

void BM_EncodeFrames(benchmark::State& state) {
    const int effort = static_cast<int>(state.range(0));
    double_frames();
    size_t frames = 0;
    for (auto _ : state) {
        frames += encode_frames(effort, 60);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrames)
    ->Arg(0)
    ->Arg(qivo::codec::DEFAULT_EFFORT)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond);

// --- The size table ----------------------------------------------------------------------

int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

ColorMapObject* gif_palette(const Palette& palette) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = qivo::codec::from_dac(palette[i * 3]);
        colours[i].Green = qivo::codec::from_dac(palette[i * 3 + 1]);
        colours[i].Blue = qivo::codec::from_dac(palette[i * 3 + 2]);
    }
    return GifMakeMapObject(256, colours);
}

// An animated GIF at 15 frames a second; each frame after the first is the rectangle that
// changed, kept over the frame before, with its own colour table when the palette changed.
size_t gif_bytes(const Frames& f) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    if (gif == nullptr) {
        return 0;
    }
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gif_palette(*f.palettes[0]);
    EGifPutScreenDesc(gif, f.width, f.height, 8, 0, global);
    GifFreeMapObject(global);
    const uint8_t loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const uint8_t repeat[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionBlock(gif, sizeof repeat, repeat);
    EGifPutExtensionTrailer(gif);
    for (size_t t = 0; t < f.pictures.size(); ++t) {
        int left = 0, top = 0, right = f.width - 1, bottom = f.height - 1;
        const bool new_palette = t > 0 && *f.palettes[t] != *f.palettes[t - 1];
        if (t > 0 && !new_palette) {
            left = f.width, top = f.height, right = -1, bottom = -1;
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x) {
                    if (f.pictures[t][y * f.width + x] != f.pictures[t - 1][y * f.width + x]) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
            }
            if (right < 0) {
                left = top = right = bottom = 0;
            }
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = 7;  // hundredths: about 15 frames a second
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        ColorMapObject* local = new_palette ? gif_palette(*f.palettes[t]) : nullptr;
        EGifPutImageDesc(gif, left, top, right - left + 1, bottom - top + 1, false, local);
        if (local != nullptr) {
            GifFreeMapObject(local);
        }
        for (int y = top; y <= bottom; ++y) {
            EGifPutLine(gif, const_cast<GifPixelType*>(&f.pictures[t][y * f.width + left]),
                        right - left + 1);
        }
    }
    EGifCloseFile(gif, &error);
    return out.size();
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

void print_size_table() {
    const Frames& f = double_frames();
    qivo::codec::EncodeSummary summary;
    const auto start = std::chrono::steady_clock::now();
    const qivo::MovieWriter movie = qivo::codec::make_demo_movie(double_spec(), &summary);
    const double demo_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto begin = std::chrono::steady_clock::now();
    const size_t encoded = encode_frames(qivo::codec::DEFAULT_EFFORT, f.pictures.size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const size_t qvo_pictures = qivo::codec::movie_stats(movie.bytes()).picture_bytes();
    const size_t gif = gif_bytes(f);
    const size_t zlib = zlib_bytes(f);
    const size_t raw = f.pictures.size() * size_t{f.width} * f.height;
    std::printf("\nDOUBLE.QVO pictures: %zu frames of %ux%u (%zu bytes raw)\n", f.pictures.size(),
                f.width, f.height, raw);
    std::printf("  %-34s %12s %8s\n", "", "bytes", "of raw");
    auto row = [&](const char* name, size_t bytes) {
        std::printf("  %-34s %12zu %7.2f%%\n", name, bytes,
                    100.0 * static_cast<double>(bytes) / static_cast<double>(raw));
    };
    row("QVO block codes (with palettes)", qvo_pictures);
    row("animated GIF (changed rectangles)", gif);
    row("zlib level 9 of the raw frames", zlib);
    std::printf("  encoding at default effort (%d): %.0f frames/s (budget 50)\n",
                qivo::codec::DEFAULT_EFFORT, static_cast<double>(encoded) / seconds);
    std::printf("  the demonstration's own encoding (scene hints): %.0f frames/s\n",
                static_cast<double>(f.pictures.size()) / demo_seconds);
    std::printf("  QVO %s than the GIF (budget: smaller)\n\n",
                qvo_pictures < gif ? "smaller" : "NOT smaller");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    print_size_table();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
