// PCX images, the one picture format the player reads and writes: version 5, 8 bits per pixel,
// one plane, run-length coded, with a 256-colour palette after the picture. The snapshot button
// writes the screen as the next numbered file; at start-up the control strip's picture is read
// from "vcr.pcx".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "video/sprite.h"

namespace qivo {

class Console;
class Screen;

inline constexpr size_t PCX_HEADER_BYTES = 128;
inline constexpr size_t PCX_BUFFER_BYTES = 1024;  // the snapshot's output buffer
inline constexpr uint8_t PCX_PALETTE_MARK = 12;   // the byte before the 256-colour palette
inline constexpr uint8_t PCX_COUNT_FLAGS = 0xC0;  // both top bits set: a count byte
inline constexpr uint8_t PCX_MAX_RUN = 63;        // the most one count byte can say
inline constexpr size_t PCX_PALETTE_BYTES = 768;

inline constexpr const char* PANEL_FILE_NAME = "vcr.pcx";
inline constexpr uint16_t PANEL_WIDTH = 320;
inline constexpr uint16_t PANEL_HEIGHT = 20;

inline constexpr const char* SNAPSHOT_PATTERN = "QIVO????.PCX";
// Four digits is all the name has room for: numbers past this write no snapshot.
inline constexpr uint16_t LAST_SNAPSHOT_NUMBER = 9999;

// The 128-byte header of a picture of `width` x `height` with one 8-bit plane, as the snapshot
// writes it: the resolution fields carry the picture's size, the 16-colour palette and the
// palette type stay 0.
std::array<uint8_t, PCX_HEADER_BYTES> make_pcx_header(uint16_t width, uint16_t height);

// The run-length rule of the writer, shared by the snapshot and by the tools that make PCX files:
// a single pixel below 0xC0 is one byte; anything else is count bytes of at most 63 (0xFF) each
// followed by the value. `put` takes one byte and returns false when it could not be stored;
// the first failure ends the run.
template <class Put>
bool pcx_code_run(uint16_t count, uint8_t value, Put&& put) {
    if (count == 0) {
        return true;
    }
    if (count == 1 && value < PCX_COUNT_FLAGS) {
        return put(value);
    }
    while (count > PCX_MAX_RUN) {
        if (!put(static_cast<uint8_t>(PCX_COUNT_FLAGS | PCX_MAX_RUN)) || !put(value)) {
            return false;
        }
        count = static_cast<uint16_t>(count - PCX_MAX_RUN);
    }
    return put(static_cast<uint8_t>(PCX_COUNT_FLAGS + count)) && put(value);
}

// Cuts one line into runs of equal adjacent pixels and hands each to `put_run` (count, value) in
// order; a run never reaches past the line's end. False at the first run that could not be put.
template <class PutRun>
bool pcx_code_line(std::span<const uint8_t> line, PutRun&& put_run) {
    size_t x = 0;
    while (x < line.size()) {
        size_t end = x + 1;
        while (end < line.size() && line[end] == line[x] && end - x < 0xFFFF) {
            ++end;
        }
        if (!put_run(static_cast<uint16_t>(end - x), line[x])) {
            return false;
        }
        x = end;
    }
    return true;
}

// The number that a snapshot's name carries after "QIVO", read as the C library's atoi reads
// text (blanks skipped, an optional sign, digits up to the first other character, none giving 0)
// and kept to 16 bits, since that is how the numbers are compared.
uint16_t snapshot_number(std::string_view file_name);

// Pixel by pixel over run-length coded PCX data. A count byte of 0xC0 says nothing and is
// passed over with its value; past the end of the data every pixel is 0, and nothing beyond the
// data is ever read.
class PcxPixelReader {
public:
    PcxPixelReader(std::span<const uint8_t> data, size_t start)
        : data_(data), pos_(start < data.size() ? start : data.size()) {}

    uint8_t pcx_next_pixel();
    size_t position() const { return pos_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    uint8_t repeat_left_ = 0;
    uint8_t repeat_value_ = 0;
};

// A directory as the text that names of files in it begin with: one that is not empty and does
// not end in '\', '/' or ':' gets its closing separator ('/' when it already uses that one).
std::string with_closing_separator(std::string dir);

// Writes snapshots of the screen into the configured directory.
class PcxSnapshot {
public:
    // `snapshot_dir` is the directory until the configuration names one.
    PcxSnapshot(Files& files, Screen& screen, Console& console, std::string snapshot_dir);

    // The text put in front of the snapshot names. The setting names a directory, so one
    // written without its closing separator gets it: the numbered names go into the directory,
    // not beside it under the directory's name, where the scan for the highest number would
    // not find them.
    void set_snapshot_dir(std::string dir) {
        snapshot_dir_ = with_closing_separator(std::move(dir));
    }
    const std::string& snapshot_dir() const { return snapshot_dir_; }

    // Finds the highest number among the existing snapshots and names the next one. False, with
    // no name, when the next number would not fit four digits.
    bool make_snapshot_name();
    const std::string& snapshot_name() const { return snapshot_name_; }

    // The whole screen with its palette. False when the file could not be created or written
    // whole; a file that was begun is then removed, so no cut-off picture is left under a
    // numbered name.
    bool write_pcx_snapshot(const std::string& name);

    // Both return false when a write to the file failed.
    bool pcx_put_run(uint16_t count, uint8_t value);
    bool pcx_put_byte(uint8_t byte);

    // The snapshot button: name and write. False when no file was written; standard error then
    // says why (the screen stays as it is, playback goes on).
    bool take_snapshot();

private:
    bool write_picture();
    bool flush_buffer();

    Files& files_;
    Screen& screen_;
    Console& console_;
    std::string snapshot_dir_;
    std::string snapshot_name_;
    std::array<uint8_t, PCX_BUFFER_BYTES> buffer_{};
    uint16_t buffer_fill_ = 0;
    FileHandle file_ = NO_FILE;
};

// The control strip's picture: "vcr.pcx" read whole, then its first 20 lines decoded into a
// 320 x 20 sprite that is kept for the run; or, where there is no such file, the strip drawn in
// code.
class PanelImage {
public:
    explicit PanelImage(Files& files) : files_(files) {}

    // True when "vcr.pcx" was found (in the current directory first, then where the machine
    // keeps the player's own files) and read whole. Otherwise panel_file_found() tells whether
    // there was such a file, and load_failure() why it could not be had.
    bool load_panel_file();
    bool panel_file_found() const { return found_; }
    // The name the picture was found by ("vcr.pcx" itself in the current directory).
    const std::string& panel_file_name() const { return file_name_; }
    const std::string& load_failure() const { return failure_; }
    // True when the panel sprite was made from the file's bytes, which are then let go. Lines are
    // always 320 pixels, whatever the header says.
    bool decode_panel_image();
    // True when the panel sprite was made from the strip drawn in code, for a run that found no
    // picture.
    bool use_drawn_strip();

    const Sprite& panel_sprite() const { return panel_sprite_; }
    bool has_sprite() const { return panel_sprite_.valid(); }
    // Gives back the file's bytes and the sprite's memory.
    void release();

private:
    bool make_panel_sprite();

    Files& files_;
    bool found_ = false;
    std::string file_name_ = PANEL_FILE_NAME;
    std::string failure_;
    std::vector<uint8_t> panel_file_data_;
    std::unique_ptr<uint8_t[]> sprite_memory_;
    Sprite panel_sprite_;
};

}  // namespace qivo
