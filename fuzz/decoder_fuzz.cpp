// Fuzz target: the movie reader and the block decoder alone, made to be fast. One movie file is
// opened as the player opens it (header, seek index, first frame), every record is read through
// the read-ahead ring and every picture presented in turn, then each index entry is sought and
// its frame presented. No engine and no sound device, and one simulated machine for the whole
// run, so that millions of inputs take minutes.
//
// The walk must end, present the frames in order without a gap (all of them when no error was
// recorded), hand the decoder only pictures that lie inside the ring area, draw nothing outside
// the picture's place on the screen, and leave no file open.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_record.h"
#include "fuzz_failure.h"
#include "movie/movie_reader.h"
#include "movie/play_list.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "platform/stream_console.h"
#include "platform/vga.h"
#include "video/presenter.h"
#include "video/screen.h"

namespace {

using namespace qivo;

[[noreturn]] void fail(const std::string& what) {
    fuzz::fail("fuzz_decoder", what);
}

constexpr const char* MOVIE_NAME = "FUZZ.QVO";
// What the screen holds where no picture may be drawn.
constexpr uint8_t UNTOUCHED = 0xA5;

// The one file of the run: the input itself, read where it lies. A file written for each input
// and opened by name would cost more system calls than the reading of the movie.
class InputFile : public Files {
public:
    void set_contents(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
    }
    bool is_open() const { return open_; }

    FileHandle open_read(std::string_view name) override {
        if (name != MOVIE_NAME || open_) {
            return NO_FILE;
        }
        open_ = true;
        position_ = 0;
        return HANDLE;
    }
    int32_t read(FileHandle file, void* buffer, uint32_t count) override {
        if (file != HANDLE || !open_) {
            return -1;
        }
        const size_t n = position_ < size_ ? std::min<size_t>(count, size_ - position_) : 0;
        if (n > 0) {
            std::memcpy(buffer, data_ + position_, n);
        }
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int64_t seek(FileHandle file, int64_t offset, SeekFrom from) override {
        const int64_t base = from == SeekFrom::START ? 0 : static_cast<int64_t>(size_);
        if (file != HANDLE || !open_ || offset < -base) {
            return -1;
        }
        position_ = static_cast<size_t>(base + offset);
        return base + offset;
    }
    void close(FileHandle file) override {
        if (file == HANDLE) {
            open_ = false;
        }
    }
    FileKind file_kind(std::string_view name) override {
        return name == MOVIE_NAME ? FileKind::REGULAR : FileKind::MISSING;
    }
    std::string last_error() const override { return "no such file"; }

    // Nothing else is asked of the files while a movie is read.
    FileHandle create(std::string_view) override { return NO_FILE; }
    int32_t write(FileHandle, const void*, uint32_t) override { return -1; }
    bool remove(std::string_view) override { return false; }
    bool rename(std::string_view, std::string_view) override { return false; }
    bool is_directory(std::string_view) override { return false; }
    bool make_directory(std::string_view) override { return false; }
    std::vector<std::string> find_files(std::string_view) override { return {}; }
    std::optional<std::string> find_data_file(std::string_view) override { return std::nullopt; }
    int run_command(std::string_view) override { return -1; }

private:
    static constexpr FileHandle HANDLE = 5;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool open_ = false;
};

// The rig's own services are left out of the coverage that guides the fuzzer: they are not the
// code under test, and the screen's are called hundreds of times for each picture.
#define RIG_CODE __attribute__((no_sanitize("coverage")))

// The screen of the run: screen memory and a 6-bit DAC, whose retrace bit turns over at every
// look, so that a key frame's wait for the retrace takes two calls.
class RigVga : public Vga {
public:
    RIG_CODE void set_mode(uint8_t mode) override { mode_ = mode; }
    RIG_CODE uint8_t mode() const override { return mode_; }
    RIG_CODE uint8_t* screen() override { return screen_.data(); }
    RIG_CODE void dac_write_index(uint8_t index) override { dac_pos_ = index * 3u; }
    RIG_CODE void dac_write_data(uint8_t value) override {
        dac_[dac_pos_] = value & 0x3F;
        dac_pos_ = dac_pos_ + 1 == dac_.size() ? 0 : dac_pos_ + 1;
    }
    RIG_CODE void read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) override {
        red = dac_[index * 3u];
        green = dac_[index * 3u + 1];
        blue = dac_[index * 3u + 2];
    }
    RIG_CODE uint8_t input_status() override {
        retrace_ = !retrace_;
        return retrace_ ? INPUT_STATUS_RETRACE : 0;
    }

private:
    uint8_t mode_ = VIDEO_MODE_TEXT;
    std::array<uint8_t, SCREEN_BYTES> screen_{};
    std::array<uint8_t, PALETTE_BYTES> dac_{};
    size_t dac_pos_ = 0;
    bool retrace_ = false;
};

// Everything that lives for the whole run: a fresh simulated machine for each input would cost
// more than the decoding.
struct Rig {
    Rig() {
        vga.set_mode(VIDEO_MODE_GRAPHICS);
        if (!reader.alloc_ring_area()) {
            fail("no ring area");
        }
    }

    // The simulated machine's memory and interrupts; the movie file and the screen are the rig's.
    SimMachine sim;
    InputFile file;
    RigVga vga;
    StreamConsole console{nullptr, nullptr};  // nothing kept across millions of inputs
    ErrorRecord errors{console};
    PlayList play_list{file, errors};
    MovieReader reader{Machine{file, console, sim.memory, vga, sim.mouse, sim.kit, sim.clock},
                       errors, play_list};
    Screen screen{vga};
    Presenter presenter{vga, screen, reader.layout(), reader.playback()};
};

void check_in_ring(const Rig& r, const FrameSlot& slot) {
    const uint8_t* area = r.reader.ring().ring_start() - RING_MARGIN_BYTES;
    if (slot.picture < area || slot.picture + slot.picture_length > r.reader.ring().ring_end()) {
        fail("a picture handed to the decoder lies outside the ring area");
    }
    if ((slot.flags & FRAME_KEY) != 0 &&
        (slot.palette < area || slot.palette + PALETTE_BYTES > r.reader.ring().ring_end())) {
        fail("a palette lies outside the ring area");
    }
}

void present(Rig& r, FrameSlot* slot) {
    check_in_ring(r, *slot);
    // As the player shows the frame whose sound plays: through the map in force, to the screen.
    r.reader.playback().move_playing_to(slot);
    r.presenter.show_frame(slot);
}

// Every frame from the first, in order, as the player queues them.
void walk(Rig& r) {
    MovieReader& reader = r.reader;
    uint32_t expected = 0;
    FrameSlot* shown = nullptr;
    for (;;) {
        FrameSlot* next = shown == nullptr ? reader.queue_head() : shown->next;
        while (next == nullptr && r.errors.ok() && reader.next_frame() < reader.frame_count()) {
            reader.read_next_frame();
            next = shown == nullptr ? reader.queue_head() : shown->next;
        }
        if (next == nullptr) {
            break;
        }
        if (next->frame_number != expected) {
            fail("frame " + std::to_string(next->frame_number) + " came where " +
                 std::to_string(expected) + " was due");
        }
        present(r, next);
        reader.release_frames_before(next);
        shown = next;
        ++expected;
    }
    if (r.errors.ok() && expected != reader.frame_count()) {
        fail("the walk ended after " + std::to_string(expected) + " of " +
             std::to_string(reader.frame_count()) + " frames without an error");
    }
}

// Each index entry sought as the control strip's skip and step back seek, its frame presented.
void seek_every_entry(Rig& r) {
    MovieReader& reader = r.reader;
    for (uint16_t i = 0; i < reader.index_count() && r.errors.ok(); ++i) {
        reader.clear_frame_queue();
        if (reader.seek_to_index_entry(i)) {
            if (reader.queue_head() == nullptr) {
                fail("a seek succeeded without queuing its frame");
            }
            present(r, reader.queue_head());
        }
    }
}

void check_outside_untouched(Rig& r) {
    // Line by line with memcmp: a loop over the pixels would cost more, with the fuzzer's
    // instrumentation, than the decoding.
    static const std::array<uint8_t, SCREEN_WIDTH> untouched = [] {
        std::array<uint8_t, SCREEN_WIDTH> line{};
        line.fill(UNTOUCHED);
        return line;
    }();
    const PictureLayout& layout = r.reader.layout();
    const uint8_t* screen = r.vga.screen();
    const uint32_t right = uint32_t{layout.left} + layout.width;
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* line = screen + y * SCREEN_WIDTH;
        const bool picture_line = y >= layout.top && y < uint32_t{layout.top} + layout.height;
        const bool drawn = picture_line ? std::memcmp(line, untouched.data(), layout.left) != 0 ||
                                              std::memcmp(line + right, untouched.data(),
                                                          SCREEN_WIDTH - right) != 0
                                        : std::memcmp(line, untouched.data(), SCREEN_WIDTH) != 0;
        if (drawn) {
            fail("a pixel outside the picture was drawn on line " + std::to_string(y));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig r;
    r.file.set_contents(data, size);
    // Each input starts from the same state: nothing is carried over from the one before.
    r.errors.clear();
    r.reader.reset_playback_state();
    r.presenter.reset_pictures();
    // memset, not a loop: the fuzzer's instrumentation would count every byte of a loop here.
    std::memset(r.presenter.front_picture(), 0, PICTURE_BYTES);
    std::memset(r.presenter.back_picture(), 0, PICTURE_BYTES);
    std::memset(r.vga.screen(), UNTOUCHED, SCREEN_BYTES);

    r.play_list.set_single_movie(MOVIE_NAME);
    if (r.reader.open_movie(0)) {
        if (!r.presenter.has_presentation_map()) {
            r.presenter.set_change_map(nullptr);
        }
        walk(r);
        seek_every_entry(r);
        check_outside_untouched(r);
    }
    r.reader.clear_frame_queue();
    r.reader.close_movie_file();
    r.play_list.close_play_list();
    if (r.file.is_open()) {
        fail("the movie file was left open");
    }
    return 0;
}
