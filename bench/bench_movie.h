// What the benchmarks share: DOUBLE.QVO made in code, the tools' headless machine on it, and the
// movie's frames as the player reads and shows them.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error_record.h"
#include "codec/demo_set.h"
#include "codec/movie_walk.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/sim/headless_machine.h"
#include "video/block_decoder.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

inline const qivo::codec::DemoMovieSpec& double_spec() {
    for (const qivo::codec::DemoMovieSpec& spec : qivo::codec::demo_movies()) {
        if (std::strcmp(spec.name, "DOUBLE.QVO") == 0) {
            return spec;
        }
    }
    std::fprintf(stderr, "bench: the demonstration set has no DOUBLE.QVO\n");
    std::abort();
}

// The movie file's bytes, made once per process.
inline const Bytes& double_movie() {
    static const Bytes bytes = qivo::codec::make_demo_movie(double_spec()).bytes();
    return bytes;
}

// A directory of its own under $TMPDIR holding DOUBLE.QVO, removed when the process ends.
class MovieDirectory {
public:
    MovieDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qivo-bench-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("bench: mkdtemp");
            std::abort();
        }
        dir_ = pattern;
        const Bytes& bytes = double_movie();
        std::FILE* file = std::fopen(movie_path().c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::perror("bench: writing DOUBLE.QVO");
            std::abort();
        }
    }
    ~MovieDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    MovieDirectory(const MovieDirectory&) = delete;
    MovieDirectory& operator=(const MovieDirectory&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path movie_path() const { return dir_ / "DOUBLE.QVO"; }

private:
    std::filesystem::path dir_;
};

// Screen memory and a DAC, with a retrace that comes and goes at every poll so that a key frame
// never waits: the benchmarks measure drawing, not the display's refresh.
class BenchVga : public qivo::Vga {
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
    uint8_t input_status() override { return (++polls_ & 1) != 0 ? qivo::INPUT_STATUS_RETRACE : 0; }
    const std::array<uint8_t, 768>& dac() const { return dac_; }

private:
    uint8_t mode_ = qivo::VIDEO_MODE_GRAPHICS;
    Bytes screen_ = Bytes(qivo::SCREEN_BYTES, 0);
    std::array<uint8_t, 768> dac_{};
    uint16_t index_ = 0;
    uint32_t polls_ = 0;
};

// The tools' headless machine with drive C and the current directory both `dir`: the host's
// files (so reading goes through the page cache as the player's does), the rest simulated.
inline qivo::DosNames bench_names(const std::filesystem::path& dir) {
    return qivo::DosNames({{'C', dir}}, dir);
}

// One movie open in the player's reader, on the headless machine.
struct OpenMovie {
    explicit OpenMovie(const std::filesystem::path& dir, const char* name = "DOUBLE.QVO")
        : host(bench_names(dir), nullptr, &std::cerr),
          machine(host.machine()),
          errors(machine.console),
          play_list(machine.files, errors),
          reader(machine, errors, play_list) {
        if (!reader.alloc_ring_area()) {
            std::fprintf(stderr, "bench: no read-ahead memory\n");
            std::abort();
        }
        reader.reset_playback_state();
        play_list.set_single_movie(name);
    }
    bool open() { return errors.ok() && reader.open_movie(0); }

    qivo::HeadlessMachine host;
    qivo::Machine machine;
    qivo::ErrorRecord errors;
    qivo::PlayList play_list;
    qivo::MovieReader reader;
};

// A frame as its record holds it.
struct StoredFrame {
    uint8_t flags = 0;
    Bytes picture;
    Bytes palette;  // 768 bytes for a key frame, else empty
};

// Every frame of a movie as read from its file, and the picture and the DAC the player shows
// once each has been presented (through the player's own reader and presentation).
struct PlayedMovie {
    qivo::PictureLayout layout;
    std::vector<StoredFrame> frames;
    std::vector<Bytes> shown;                    // 64000 bytes each, the screen's layout
    std::vector<std::array<uint8_t, 768>> dacs;  // 6-bit entries
};

inline PlayedMovie play_movie(const std::filesystem::path& dir, const char* name = "DOUBLE.QVO") {
    qivo::HeadlessMachine host(bench_names(dir), nullptr, &std::cerr);
    qivo::codec::MovieWalk walk(host.machine());
    if (!walk.open(name)) {
        std::fprintf(stderr, "bench: %s cannot be opened\n", name);
        std::abort();
    }
    PlayedMovie played;
    played.layout = walk.layout();
    while (const qivo::codec::WalkFrame* shown = walk.next()) {
        const qivo::FrameSlot& slot = *shown->slot;
        StoredFrame frame;
        frame.flags = slot.flags;
        frame.picture.assign(slot.picture, slot.picture + slot.picture_length);
        if ((slot.flags & qivo::FRAME_KEY) != 0) {
            frame.palette.assign(slot.palette, slot.palette + qivo::PALETTE_BYTES);
        }
        played.frames.push_back(std::move(frame));
        played.shown.emplace_back(shown->picture, shown->picture + qivo::PICTURE_BYTES);
        played.dacs.push_back(*shown->palette);
    }
    if (walk.failed() || played.frames.empty()) {
        std::fprintf(stderr, "bench: %s could not be played through\n", name);
        std::abort();
    }
    return played;
}

}  // namespace bench
