// qvo export: every frame of a movie as an indexed PNG, decoded in file order from frame 0 by
// the player's own reader and presentation code, so that each picture is exactly what the
// player shows. Each PNG holds the picture rectangle and, as its palette, the 256 DAC entries in
// force once that frame has been shown (all black before the first key frame).
//
// The display is the simulated VGA: a key frame's wait for the retrace passes in virtual time, so
// an export runs as fast as the decoding does.
#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error_record.h"
#include "codec/terminal_progress.h"
#include "codec/wav_writer.h"
#include "command.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/console.h"
#include "platform/host/posix_files.h"
#include "platform/interrupts.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_costs.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_sound_kit.h"
#include "platform/sim/sim_vga.h"
#include "sound/frame_sound.h"
#include "sound/sound_format.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace qvo {

namespace {

namespace fs = std::filesystem;

// What the export hands each frame's writers: the frame as queued, and the picture and the
// palette that the player would be showing once it has been presented.
struct ExportedFrame {
    const qivo::FrameSlot& slot;
    const qivo::PictureLayout& layout;
    const uint8_t* picture;  // 64000 bytes in the screen's layout: the front picture
    const std::array<uint8_t, qivo::PALETTE_BYTES>& dac;  // 6-bit entries
};

// One kind of output of an export. The frame pictures are one; others (the sound track) join by
// adding a writer to the list in run_export.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    // Each returns false after printing what went wrong; the export then stops with status 1.
    virtual bool begin(const qivo::MovieReader&) { return true; }
    virtual bool frame(const ExportedFrame& frame) = 0;
    virtual bool finish() { return true; }
};

std::string frame_file_name(uint32_t frame_number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05u.png", frame_number);
    return name;
}

// The libpng part, with nothing that has a destructor between the setjmp and a longjmp back to
// it. False with `why` set when libpng or the file fails.
bool write_indexed_png(std::FILE* file, uint32_t width, uint32_t height,
                       const std::vector<png_bytep>& rows, const png_color* palette,
                       char (&why)[200]) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(why, sizeof why, "libpng cannot start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        std::snprintf(why, sizeof why, "%s", std::strerror(errno != 0 ? errno : EIO));
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    png_set_rows(png, info, const_cast<png_bytepp>(rows.data()));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

class PngFrames : public ExportWriter {
public:
    explicit PngFrames(fs::path directory) : directory_(std::move(directory)) {}

    bool frame(const ExportedFrame& frame) override {
        const fs::path path = directory_ / frame_file_name(frame.slot.frame_number);
        std::array<png_color, 256> palette;
        for (size_t i = 0; i < palette.size(); ++i) {
            palette[i] = {eight_bits(frame.dac[i * 3]), eight_bits(frame.dac[i * 3 + 1]),
                          eight_bits(frame.dac[i * 3 + 2])};
        }
        std::vector<png_bytep> rows(frame.layout.height);
        for (uint32_t y = 0; y < frame.layout.height; ++y) {
            rows[y] =
                const_cast<png_bytep>(frame.picture + frame.layout.offset + y * qivo::LINE_BYTES);
        }

        errno = 0;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "qvo export: %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        char why[200] = "";
        bool written = write_indexed_png(file, frame.layout.width, frame.layout.height, rows,
                                         palette.data(), why);
        if (std::fflush(file) != 0 && written) {
            std::snprintf(why, sizeof why, "%s", std::strerror(errno));
            written = false;
        }
        if (std::fclose(file) != 0 && written) {
            std::snprintf(why, sizeof why, "%s", std::strerror(errno));
            written = false;
        }
        if (!written) {
            // No half-written picture is left under a frame's name.
            std::error_code ignored;
            fs::remove(path, ignored);
            std::fprintf(stderr, "qvo export: %s: %s\n", path.c_str(), why);
        }
        return written;
    }

private:
    // The DAC keeps 6 bits; the PNG gets the 8-bit value the display shows for it.
    static png_byte eight_bits(uint8_t value) {
        return static_cast<png_byte>((value << 2) | (value >> 4));
    }

    fs::path directory_;
};

// The sound track as audio.wav: every frame's block as the stream plays it, in frame order. A
// movie without sound has none.
class SoundTrack : public ExportWriter {
public:
    explicit SoundTrack(const fs::path& directory) : path_(directory / "audio.wav") {}

    bool begin(const qivo::MovieReader& reader) override {
        if (reader.header().sound_mode == 0) {
            return true;
        }
        adpcm_ = reader.header().adpcm != 0;
        return attempt([&] { wav_ = std::make_unique<qivo::WavWriter>(path_); });
    }

    bool frame(const ExportedFrame& frame) override {
        if (!wav_) {
            return true;
        }
        std::array<uint8_t, qivo::SOUND_BUFFER_BYTES> samples{};
        const size_t count =
            qivo::frame_sound_samples(qivo::frame_sound_block(frame.slot, adpcm_), samples);
        return attempt([&] { wav_->append({samples.data(), count}); });
    }

    bool finish() override {
        return !wav_ || attempt([&] { wav_->finish(); });
    }

private:
    template <typename Step>
    bool attempt(Step step) {
        try {
            step();
            return true;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "qvo export: %s\n", failure.what());
            wav_.reset();  // a track cut short is removed
            return false;
        }
    }

    fs::path path_;
    bool adpcm_ = false;
    std::unique_ptr<qivo::WavWriter> wav_;
};

// Text goes straight to the process's standard output and error; no keys are ever waiting.
class StdConsole : public qivo::Console {
public:
    bool key_waiting() override { return false; }
    uint8_t read_key() override { return 0; }
    void write_out(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    void write_err(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

// The machine the export runs on: the host's files under their DOS names, and the simulated
// VGA, mouse and sound kit on one virtual clock, which also stands for the interrupts.
struct ExportMachine {
    // The export runs no programs, so no program directory is needed.
    qivo::PosixFiles files{qivo::DosNames::from_environment(), std::filesystem::path()};
    StdConsole console;
    qivo::SimMemory memory;
    qivo::SimCosts costs;
    qivo::SimClock clock;
    qivo::SimVga vga{clock, costs};
    qivo::SimMouse mouse{clock, costs};
    qivo::SimSoundKit kit{clock, costs};

    qivo::Machine machine() {
        return qivo::Machine{files, console, memory, vga, mouse, kit, clock};
    }
};

int run_export(const Arguments& arguments) {
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "qvo export: unknown option '%s'\n", argument.c_str());
            return 2;
        }
        names.push_back(argument);
    }
    if (names.size() != 2 || names[0].empty() || names[1].empty()) {
        std::fprintf(stderr,
                     "qvo export: one movie and one directory are needed. "
                     "Usage: qvo export MOVIE OUTDIR\n");
        return 2;
    }
    const std::string& movie = names[0];
    const fs::path out_dir = names[1];

    auto host = std::make_unique<ExportMachine>();
    const qivo::Machine machine = host->machine();
    qivo::ErrorRecord errors(machine.console);
    errors.set_quiet(true);
    qivo::PlayList play_list(machine.files, errors);
    auto reader = std::make_unique<qivo::MovieReader>(machine, errors, play_list);
    if (!reader->alloc_ring_area()) {
        std::fprintf(stderr, "qvo export: %s\n", qivo::error_text(qivo::ERR_READ_BUFFER));
        return 1;
    }
    reader->reset_playback_state();

    qivo::Screen screen(machine.vga);
    qivo::FramePointers frames;
    auto presenter = std::make_unique<qivo::Presenter>(machine.vga, screen, reader->layout(),
                                                       reader->current_frame_ref(), frames);
    screen.enter_graphics_mode();  // every colour black until the first key frame

    play_list.set_single_movie(movie.c_str());
    if (!errors.ok() || !reader->open_movie(0)) {
        std::fprintf(stderr, "qvo export: %s\n", describe_failure(errors).c_str());
        return 1;
    }
    if (!presenter->has_presentation_map()) {
        presenter->set_change_map(nullptr);
    }

    std::error_code error;
    fs::create_directories(out_dir, error);
    if (error || !fs::is_directory(out_dir)) {
        std::fprintf(stderr, "qvo export: %s: %s\n", out_dir.c_str(),
                     error ? error.message().c_str() : "not a directory");
        return 1;
    }

    std::vector<std::unique_ptr<ExportWriter>> writers;
    writers.push_back(std::make_unique<PngFrames>(out_dir));
    writers.push_back(std::make_unique<SoundTrack>(out_dir));
    for (const auto& writer : writers) {
        if (!writer->begin(*reader)) {
            return 1;
        }
    }

    const uint32_t announced = reader->frame_count();
    // Progress only for long movies, and only on a terminal.
    qivo::codec::TerminalProgress progress(
        "qvo export", announced >= 100 && qivo::codec::TerminalProgress::stderr_is_terminal());
    std::array<uint8_t, qivo::PALETTE_BYTES> dac{};
    uint32_t exported = 0;
    qivo::FrameSlot* shown = nullptr;
    for (;;) {
        // The reader bounds this wait: it stops queuing at the movie's last whole record and
        // records an error for a record it can never queue.
        qivo::FrameSlot* next = shown == nullptr ? reader->queue_head() : shown->next;
        while (next == nullptr && errors.ok() && reader->next_frame() < reader->frame_count()) {
            reader->read_next_frame();
            next = shown == nullptr ? reader->queue_head() : shown->next;
        }
        if (next == nullptr) {
            break;
        }
        // Every frame is the one whose sound plays, so each reaches the screen as the player
        // shows it when it keeps up.
        frames.playing_slot = next;
        presenter->show_frame(next);
        screen.read_palette(dac);
        const ExportedFrame frame{*next, reader->layout(), presenter->front_picture(), dac};
        for (const auto& writer : writers) {
            if (!writer->frame(frame)) {
                progress.finish();
                return 1;
            }
        }
        {
            qivo::InterruptGuard guard(machine.interrupts);
            reader->release_frames_before(next);
        }
        shown = next;
        ++exported;
        progress.update(exported, announced);
    }
    progress.finish();
    reader->close_movie_file();

    if (!errors.ok()) {
        std::fprintf(stderr, "qvo export: %s, after %u frames\n", describe_failure(errors).c_str(),
                     exported);
        return 1;
    }
    for (const auto& writer : writers) {
        if (!writer->finish()) {
            return 1;
        }
    }
    if (exported < announced) {
        std::fprintf(stderr, "qvo export: %s: the file ends after %u of its %u frames\n",
                     movie.c_str(), exported, announced);
    }
    std::printf("%u frames of %ux%u written to %s\n", exported, reader->layout().width,
                reader->layout().height, out_dir.c_str());
    return 0;
}

const bool registered = register_command({"export", "export MOVIE OUTDIR", run_export});

}  // namespace

}  // namespace qvo
