// Reading ahead: DOUBLE.QVO from a file in the page cache through the player's reader, every
// frame queued by read_next_frame and released as the engine releases shown frames, beside the
// floor of reading the same file with plain read() calls of the reader's block size into a ring
// of the same size. Both report bytes per second of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench_movie.h"

namespace {

bench::MovieDirectory& directory() {
    static bench::MovieDirectory dir;
    return dir;
}

// The whole movie through the reader: each step reads at most one block and queues at most one
// frame; every frame but the last queued is released at once, as playing releases the frames
// before the one it shows, so the ring keeps moving.
void BM_read_next_frame(benchmark::State& state) {
    auto movie = std::make_unique<bench::OpenMovie>(directory().dir());
    qivo::MovieReader& reader = movie->reader;
    size_t frames = 0;
    for (auto _ : state) {
        if (!movie->open()) {
            state.SkipWithError("DOUBLE.QVO cannot be opened");
            break;
        }
        while (reader.next_frame() < reader.frame_count() && movie->errors.ok()) {
            reader.read_next_frame();
            qivo::InterruptGuard guard(movie->machine.interrupts);
            reader.release_frames_before(reader.queue_tail());
        }
        frames += reader.next_frame();
    }
    if (!movie->errors.ok() ||
        frames != static_cast<size_t>(state.iterations()) * reader.frame_count()) {
        state.SkipWithError("not every frame was queued");
    }
    const auto bytes = static_cast<int64_t>(bench::double_movie().size());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["block_size"] = reader.ring().block_size();
}
BENCHMARK(BM_read_next_frame)->Unit(benchmark::kMillisecond);

// The floor: the file's bytes by read() of the reader's block size, into a 128 KB ring.
void BM_read_file_blocks(benchmark::State& state) {
    bench::OpenMovie probe(directory().dir());
    if (!probe.open()) {
        state.SkipWithError("DOUBLE.QVO cannot be opened");
        return;
    }
    const uint32_t block = probe.reader.ring().block_size();
    const uint32_t blocks = probe.reader.ring().block_count();
    std::vector<uint8_t> ring(size_t{block} * blocks);
    size_t total = 0;
    for (auto _ : state) {
        const int file = ::open(directory().movie_path().c_str(), O_RDONLY);
        if (file < 0) {
            state.SkipWithError("DOUBLE.QVO cannot be opened");
            break;
        }
        uint32_t fill = 0;
        for (;;) {
            const ssize_t got = ::read(file, ring.data() + size_t{fill} * block, block);
            if (got <= 0) {
                break;
            }
            total += static_cast<size_t>(got);
            fill = fill + 1 == blocks ? 0 : fill + 1;
        }
        ::close(file);
        benchmark::ClobberMemory();
    }
    if (total != static_cast<size_t>(state.iterations()) * bench::double_movie().size()) {
        state.SkipWithError("the file was not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["block_size"] = block;
}
BENCHMARK(BM_read_file_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    directory();  // the movie is made and written (into the page cache) before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
