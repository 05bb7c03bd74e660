// Processor time per 320x200 frame for every picture path of playback, beside its floor and its
// peers, all measured in the same run:
//  - the floor: memcpy of 64000 bytes to two destinations (the back picture and the screen), and
//    to one (the back picture alone, for a frame behind the sound);
//  - the player: a full-width key frame, a half-width key frame, a frame of whole-block copies, a
//    frame of every block code, DOUBLE.QVO frame by frame through the presenter, and a movie of
//    varied content that is not the demonstration set's (varied_scenes.h: a noisy scroll, a pan
//    over a photograph, many moving objects), each with and without the screen;
//  - the peers, decoding the same pictures into one buffer: an animated GIF (giflib, record by
//    record) and LZ4 of each picture on its own and of its XOR with the picture before.
//
// The pictures are the movies' own, as the player shows them, so that the peers compress what a
// movie holds rather than noise. Every peer is checked to give back the exact picture once,
// before it is timed. Benchmarks are named decode/<frame kind>/<decoder>; each reports the frames
// one iteration decodes ("frames") and the bytes that hold one frame ("bytes"), from which
// tools/bench.sh makes its table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_movie.h"
#include "peers.h"
#include "varied_scenes.h"

namespace {

using namespace qivo;
using bench::Bytes;

constexpr size_t REFERENCE_FRAME = 100;  // a block-coded frame in the day half of the movie

// Whole-block copies, each from a nearby place that stays inside the picture: motion.
Bytes copy_frame() {
    const int16_t offsets[] = {0, 8, -8, 320, -320, 321, -321, 2, -2, 640, -641, 1};
    Bytes code;
    for (uint32_t block = 0; block < 1000; ++block) {
        const uint32_t row = block / 40;
        const uint32_t col = block % 40;
        int32_t d = offsets[block % 12];
        if (row == 0 || row == 24 || col == 0 || col == 39) {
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
    Bytes raw(64);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<uint8_t>(i * 37 + 11);
    }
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

// One frame of each kind: what the player decodes, the picture before it and the picture it
// gives, with the peers' forms of that picture.
struct FrameCase {
    std::string name;
    bool key = false;
    bool half_width = false;
    Bytes stored;  // the picture data of the frame record
    Bytes palette;
    Bytes before;  // the picture shown before it (the decoder's reference)
    Bytes after;   // the picture it shows
    std::array<uint8_t, 768> dac_before{};
    std::array<uint8_t, 768> dac_after{};
    Bytes gif, lz4, lz4_xor;
};

// Frames `first` to `first + count - 1` of a movie, frame by frame from a key frame, with the
// peers' forms of their pictures: LZ4 always, the GIF and LZ4 of the differences for whole
// movies.
struct MovieCase {
    std::string name;
    std::shared_ptr<const bench::PlayedMovie> movie;
    size_t first = 0;
    size_t count = 0;
    bool all_peers = true;
    double changed = -1;  // share of the pixels that change from frame to frame, when known
    Bytes gif;
    std::vector<Bytes> lz4, lz4_xor;
    size_t coded_bytes = 0;

    const Bytes& last_picture() const { return movie->shown[first + count - 1]; }
};

struct Fixture {
    bench::MovieDirectory dir;
    bench::PlayedMovie movie = bench::play_movie(dir.dir());
    std::vector<FrameCase> cases;
    std::vector<MovieCase> movies;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_decode: %s\n", why.c_str());
    std::abort();
}

void check_peers(const FrameCase& c) {
    Bytes canvas = c.before;
    if (bench::gif_decode(c.gif, canvas.data(), 320) != 1 || canvas != c.after) {
        fail(c.name + ": the GIF does not give the picture back");
    }
    Bytes out(PICTURE_BYTES), scratch(PICTURE_BYTES);
    if (!bench::lz4_decode(c.lz4, out.data(), out.size()) || out != c.after) {
        fail(c.name + ": LZ4 does not give the picture back");
    }
    if (!bench::lz4_decode_xor(c.lz4_xor, c.before.data(), out.data(), scratch.data(),
                               out.size()) ||
        out != c.after) {
        fail(c.name + ": LZ4 of the difference does not give the picture back");
    }
}

FrameCase block_case(const bench::PlayedMovie& movie, const char* name, const Bytes& code) {
    FrameCase c;
    c.name = name;
    c.stored = code;
    c.before = movie.shown[REFERENCE_FRAME];
    c.dac_before = c.dac_after = movie.dacs[REFERENCE_FRAME];
    c.after = c.before;
    NoPointer pointer;
    ChangeMap none{};
    if (decode_block_frame(movie.layout, c.before.data(), code.data(), code.size(), c.after.data(),
                           nullptr, none, pointer) != code.size()) {
        fail(std::string(name) + ": the frame does not decode whole");
    }
    return c;
}

// A key frame showing the next picture of the movie with the other half's palette, as a key
// frame brings a picture and colours of its own.
FrameCase key_case(const bench::PlayedMovie& movie, const char* name, bool half_width) {
    FrameCase c;
    c.name = name;
    c.key = true;
    c.half_width = half_width;
    c.before = movie.shown[REFERENCE_FRAME];
    c.dac_before = movie.dacs[REFERENCE_FRAME];
    c.dac_after = movie.dacs.back();
    if (c.dac_after == c.dac_before) {
        c.dac_after[767] ^= 1;
    }
    c.palette.assign(c.dac_after.begin(), c.dac_after.end());
    const Bytes& next = movie.shown[REFERENCE_FRAME + 1];
    if (!half_width) {
        c.stored = next;
        c.after = next;
    } else {
        c.stored.resize(PICTURE_BYTES / 2);
        c.after.resize(PICTURE_BYTES);
        for (size_t i = 0; i < c.stored.size(); ++i) {
            c.stored[i] = next[2 * i];
            c.after[2 * i] = c.after[2 * i + 1] = next[2 * i];
        }
    }
    return c;
}

void add_peers(FrameCase& c) {
    c.gif = bench::gif_animation(
        320, 200, {{c.before.data(), c.dac_before.data()}, {c.after.data(), c.dac_after.data()}},
        1);
    c.lz4 = bench::lz4_compress(c.after.data(), c.after.size());
    c.lz4_xor = bench::lz4_compress_xor(c.before.data(), c.after.data(), c.after.size());
    check_peers(c);
}

MovieCase movie_case(const std::string& name, std::shared_ptr<const bench::PlayedMovie> movie,
                     size_t first, size_t count, bool all_peers) {
    MovieCase c;
    c.name = name;
    c.movie = std::move(movie);
    c.first = first;
    c.count = count;
    c.all_peers = all_peers;
    const bench::PlayedMovie& m = *c.movie;
    if ((m.frames[first].flags & FRAME_KEY) == 0) {
        fail(name + ": does not start at a key frame");
    }
    std::vector<bench::GifFrame> gif_frames;
    const Bytes black(PICTURE_BYTES, 0);
    for (size_t t = first; t < first + count; ++t) {
        c.lz4.push_back(bench::lz4_compress(m.shown[t].data(), PICTURE_BYTES));
        c.coded_bytes += m.frames[t].picture.size() + m.frames[t].palette.size();
        if (all_peers) {
            gif_frames.push_back({m.shown[t].data(), m.dacs[t].data()});
            c.lz4_xor.push_back(
                bench::lz4_compress_xor(t == first ? black.data() : m.shown[t - 1].data(),
                                        m.shown[t].data(), PICTURE_BYTES));
        }
    }
    if (all_peers) {
        c.gif = bench::gif_animation(320, 200, gif_frames);
        Bytes canvas(PICTURE_BYTES);
        if (bench::gif_decode(c.gif, canvas.data(), 320) != static_cast<int>(count) ||
            canvas != c.last_picture()) {
            fail(name + ": the GIF does not give the pictures back");
        }
    }
    return c;
}

// The varied scenes as one movie made by the encoder, played through once; then the whole movie
// and each scene on its own.
void add_varied_movie(Fixture& made) {
    const std::vector<bench::Scene> scenes = bench::varied_scenes();
    const std::filesystem::path frames = made.dir.dir() / "varied-frames";
    std::filesystem::create_directory(frames);
    bench::encode_scenes(scenes, frames, made.dir.dir() / "VARIED.QVO");
    std::filesystem::remove_all(frames);
    auto movie = std::make_shared<const bench::PlayedMovie>(
        bench::play_movie(made.dir.dir(), "VARIED.QVO"));
    made.movies.push_back(movie_case("varied", movie, 0, movie->frames.size(), true));
    size_t first = 0;
    for (const bench::Scene& scene : scenes) {
        MovieCase c = movie_case(std::string("varied_") + scene.name, movie, first,
                                 scene.frames.size(), false);
        c.changed = bench::changed_share(scene.frames);
        made.movies.push_back(std::move(c));
        first += scene.frames.size();
    }
    if (first != movie->frames.size()) {
        fail("VARIED.QVO does not hold the scenes' frames");
    }
}

Fixture& fixture() {
    static const std::unique_ptr<Fixture> f = [] {
        auto owned = std::make_unique<Fixture>();
        Fixture& made = *owned;
        const bench::PlayedMovie& movie = made.movie;
        if (movie.layout.width != 320 || movie.layout.height != 200 ||
            movie.shown.size() <= REFERENCE_FRAME + 1 ||
            (movie.frames[REFERENCE_FRAME].flags & FRAME_KEY) != 0) {
            fail("DOUBLE.QVO is not the 320x200 movie these cases expect");
        }
        made.cases.push_back(key_case(movie, "key_full", false));
        made.cases.push_back(key_case(movie, "key_half", true));
        made.cases.push_back(block_case(movie, "copies", copy_frame()));
        made.cases.push_back(block_case(movie, "mixed", mixed_frame()));
        for (FrameCase& c : made.cases) {
            add_peers(c);
        }

        auto shared = std::make_shared<const bench::PlayedMovie>(movie);
        made.movies.push_back(movie_case("movie", shared, 0, shared->frames.size(), true));
        add_varied_movie(made);
        return owned;
    }();
    return *f;
}

void set_counters(benchmark::State& state, size_t frames, size_t bytes_per_frame) {
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["bytes"] = static_cast<double>(bytes_per_frame);
}

// --- The floor -------------------------------------------------------------------------------

void memcpy_destinations(benchmark::State& state, int destinations) {
    const Bytes& source = fixture().movie.shown[REFERENCE_FRAME];
    Bytes back(PICTURE_BYTES);
    Bytes screen(PICTURE_BYTES);
    for (auto _ : state) {
        std::memcpy(back.data(), source.data(), PICTURE_BYTES);
        if (destinations == 2) {
            std::memcpy(screen.data(), source.data(), PICTURE_BYTES);
        }
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, 1, PICTURE_BYTES);
}

// --- The player ------------------------------------------------------------------------------

void player_case(benchmark::State& state, const FrameCase& c, bool to_screen) {
    const PictureLayout layout = make_picture_layout(320, 200);
    bench::BenchVga vga;
    Screen screen(vga);
    PlaybackState playback;
    Presenter presenter(vga, screen, layout, playback);
    NoPointer pointer;
    ChangeMap map{};
    map.fill(to_screen ? 1 : 0);
    Bytes back(PICTURE_BYTES);
    for (auto _ : state) {
        if (!c.key) {
            const size_t used =
                decode_block_frame(layout, c.before.data(), c.stored.data(), c.stored.size(),
                                   back.data(), vga.screen(), map, pointer);
            benchmark::DoNotOptimize(used);
        } else if (c.half_width) {
            presenter.draw_doubled_frame(c.stored.data(), c.stored.size(), back.data(),
                                         c.palette.data(), map);
        } else {
            presenter.draw_raw_frame(c.stored.data(), c.stored.size(), back.data(),
                                     c.palette.data(), map);
        }
        benchmark::ClobberMemory();
    }
    if (back != c.after) {
        state.SkipWithError("the player's picture is not the expected one");
    }
    set_counters(state, 1, c.stored.size() + c.palette.size());
}

// A movie from its first frame to its last through show_frame, as playing shows it: with the
// screen, every frame is the one whose sound plays; without, every frame is behind the sound
// (key frames too, by the map in force).
void player_movie(benchmark::State& state, const MovieCase& c, bool to_screen) {
    const PictureLayout layout = c.movie->layout;
    std::vector<FrameSlot> slots(c.count);
    for (size_t t = 0; t < slots.size(); ++t) {
        const bench::StoredFrame& stored = c.movie->frames[c.first + t];
        slots[t].frame_number = static_cast<uint32_t>(c.first + t);
        slots[t].flags = stored.flags;
        slots[t].picture = stored.picture.data();
        slots[t].picture_length = static_cast<uint32_t>(stored.picture.size());
        slots[t].palette = stored.palette.empty() ? nullptr : stored.palette.data();
    }
    bench::BenchVga vga;
    Screen screen(vga);
    PlaybackState playback;
    Presenter presenter(vga, screen, layout, playback);
    presenter.set_change_map(to_screen ? nullptr : &presenter.no_blocks_map());
    for (auto _ : state) {
        for (FrameSlot& slot : slots) {
            playback.move_playing_to(to_screen ? &slot : nullptr);
            presenter.show_frame(&slot);
        }
        benchmark::ClobberMemory();
    }
    if (std::memcmp(presenter.front_picture(), c.last_picture().data(), PICTURE_BYTES) != 0) {
        state.SkipWithError("the player's last picture is not the movie's");
    }
    set_counters(state, slots.size(), c.coded_bytes / slots.size());
    if (c.changed >= 0) {
        state.counters["changed"] = c.changed;
    }
    state.counters["key_frames"] =
        static_cast<double>(std::count_if(slots.begin(), slots.end(), [](const FrameSlot& slot) {
            return (slot.flags & FRAME_KEY) != 0;
        }));
}

// Only finding where each block code of every block-coded frame ends, as any decoder of these
// pictures must before it can read the next block's code: no pixel is read or written. This is
// the part of decoding that is serial, one block after another and one literal run after
// another within a block, and it bounds how fast any decoder of the format can be on the content.
void walk_codes(benchmark::State& state, const MovieCase& c) {
    for (auto _ : state) {
        size_t walked = 0;
        for (size_t t = c.first; t < c.first + c.count; ++t) {
            const bench::StoredFrame& frame = c.movie->frames[t];
            if ((frame.flags & FRAME_KEY) != 0) {
                continue;
            }
            const uint8_t* code = frame.picture.data();
            size_t left = frame.picture.size();
            for (uint32_t block = 0; block < c.movie->layout.block_cols * c.movie->layout.block_rows;
                 ++block) {
                const size_t length = block_code_length(code, left);
                if (length == 0) {
                    break;
                }
                code += length;
                left -= length;
            }
            walked += frame.picture.size() - left;
        }
        benchmark::DoNotOptimize(walked);
    }
    set_counters(state, c.count, c.coded_bytes / c.count);
}

// --- The peers -------------------------------------------------------------------------------

void gif_case(benchmark::State& state, const FrameCase& c) {
    Bytes canvas = c.before;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::gif_decode(c.gif, canvas.data(), 320));
        benchmark::ClobberMemory();
    }
    set_counters(state, 1, c.gif.size());
}

void lz4_case(benchmark::State& state, const FrameCase& c, bool difference) {
    Bytes out(PICTURE_BYTES), scratch(PICTURE_BYTES);
    for (auto _ : state) {
        if (difference) {
            benchmark::DoNotOptimize(bench::lz4_decode_xor(c.lz4_xor, c.before.data(), out.data(),
                                                           scratch.data(), PICTURE_BYTES));
        } else {
            benchmark::DoNotOptimize(bench::lz4_decode(c.lz4, out.data(), PICTURE_BYTES));
        }
        benchmark::ClobberMemory();
    }
    set_counters(state, 1, difference ? c.lz4_xor.size() : c.lz4.size());
}

void gif_movie(benchmark::State& state, const MovieCase& c) {
    Bytes canvas(PICTURE_BYTES);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::gif_decode(c.gif, canvas.data(), 320));
        benchmark::ClobberMemory();
    }
    set_counters(state, c.count, c.gif.size() / c.count);
}

void lz4_movie(benchmark::State& state, const MovieCase& c, bool difference) {
    const std::vector<Bytes>& packed = difference ? c.lz4_xor : c.lz4;
    Bytes pictures[2] = {Bytes(PICTURE_BYTES), Bytes(PICTURE_BYTES)};
    Bytes scratch(PICTURE_BYTES);
    size_t total = 0;
    for (const Bytes& p : packed) {
        total += p.size();
    }
    for (auto _ : state) {
        std::memset(pictures[1].data(), 0, PICTURE_BYTES);  // the picture before the first
        for (size_t t = 0; t < packed.size(); ++t) {
            uint8_t* out = pictures[t & 1].data();
            if (difference) {
                bench::lz4_decode_xor(packed[t], pictures[(t + 1) & 1].data(), out, scratch.data(),
                                      PICTURE_BYTES);
            } else {
                bench::lz4_decode(packed[t], out, PICTURE_BYTES);
            }
        }
        benchmark::ClobberMemory();
    }
    if (pictures[(packed.size() - 1) & 1] != c.last_picture()) {
        state.SkipWithError("LZ4 did not give the movie's last picture");
    }
    set_counters(state, packed.size(), total / packed.size());
}

void register_all() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("decode/floor/memcpy_two", memcpy_destinations, 2);
    RegisterBenchmark("decode/floor/memcpy_one", memcpy_destinations, 1);
    for (const FrameCase& c : fixture().cases) {
        const std::string kind = "decode/" + c.name + "/";
        RegisterBenchmark((kind + "qivo_screen").c_str(), player_case, std::cref(c), true);
        RegisterBenchmark((kind + "qivo_back").c_str(), player_case, std::cref(c), false);
        RegisterBenchmark((kind + "gif").c_str(), gif_case, std::cref(c));
        RegisterBenchmark((kind + "lz4").c_str(), lz4_case, std::cref(c), false);
        RegisterBenchmark((kind + "lz4_xor").c_str(), lz4_case, std::cref(c), true);
    }
    for (const MovieCase& c : fixture().movies) {
        const std::string kind = "decode/" + c.name + "/";
        RegisterBenchmark((kind + "qivo_screen").c_str(), player_movie, std::cref(c), true);
        RegisterBenchmark((kind + "qivo_back").c_str(), player_movie, std::cref(c), false);
        RegisterBenchmark((kind + "lz4").c_str(), lz4_movie, std::cref(c), false);
        RegisterBenchmark((kind + "code_walk").c_str(), walk_codes, std::cref(c));
        if (c.all_peers) {
            RegisterBenchmark((kind + "gif").c_str(), gif_movie, std::cref(c));
            RegisterBenchmark((kind + "lz4_xor").c_str(), lz4_movie, std::cref(c), true);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
