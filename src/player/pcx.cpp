/*
 * Writes the screen as a numbered PCX snapshot and loads the control panel's picture. PcxSnapshot
 * picks the number after the highest one already in the snapshot directory. It codes the screen
 * line by line through a byte buffer, flushes that buffer, then writes the palette mark and the
 * palette. A failed write removes the file. PanelImage reads the whole panel file, then decodes
 * its run-length pixels into a panel-sized sprite; when there is no file it copies in the strip
 * drawn in code instead. The sprite's memory is kept between calls until release.
 */
#include "player/pcx.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "platform/console.h"
#include "player/panel_strip.h"
#include "video/screen.h"

namespace qivo {

namespace {

// Little-endian, low byte first: 319 (0x013F) is stored as 0x3F then 0x01.
void put_u16(std::array<uint8_t, PCX_HEADER_BYTES>& header, size_t at, uint16_t value) {
    header[at] = static_cast<uint8_t>(value & 0xFF);
    header[at + 1] = static_cast<uint8_t>(value >> 8);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// The bounds are inclusive, so a width of 320 gives xmax 319. Bytes per line (offset 66) equal the
// width, because there is one plane of 8 bits.
std::array<uint8_t, PCX_HEADER_BYTES> make_pcx_header(uint16_t width, uint16_t height) {
    std::array<uint8_t, PCX_HEADER_BYTES> header{};
    header[0] = 10;  // manufacturer
    header[1] = 5;   // version: with a 256-colour palette at the end
    header[2] = 1;   // run-length coded
    header[3] = 8;   // bits per pixel
    put_u16(header, 4, 0);
    put_u16(header, 6, 0);
    put_u16(header, 8, static_cast<uint16_t>(width - 1));
    put_u16(header, 10, static_cast<uint16_t>(height - 1));
    put_u16(header, 12, width);
    put_u16(header, 14, height);
    header[65] = 1;  // planes
    put_u16(header, 66, width);
    return header;
}

// Skips the first four characters, then reads an optional sign and the digits that follow:
// "QIVO0042.PCX" gives 42. A name of four characters or fewer, or one with no digits there, gives
// 0.
uint16_t snapshot_number(std::string_view file_name) {
    std::string_view text = file_name.size() > 4 ? file_name.substr(4) : std::string_view();
    size_t at = 0;
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Summed modulo 2^32, which keeps the low 16 bits that the comparison looks at, without the
    // overflow that a long run of digits would cause in a signed sum.
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
        ++at;
    }
    if (negative) {
        // The negation is modulo 2^32, so "-1" becomes 65535 after the cast, and
        // make_snapshot_name takes that as the highest number.
        value = 0u - value;
    }
    return static_cast<uint16_t>(value);
}

// A byte below PCX_COUNT_FLAGS is a pixel by itself. Otherwise its low bits count repeats of the
// byte after it: the first repeat is returned now and the rest come from repeat_left_. Once the
// data runs out, every call returns 0.
uint8_t PcxPixelReader::pcx_next_pixel() {
    if (repeat_left_ > 0) {
        --repeat_left_;
        return repeat_value_;
    }
    while (pos_ < data_.size()) {
        const uint8_t byte = data_[pos_++];
        if (byte < PCX_COUNT_FLAGS) {
            return byte;
        }
        if (pos_ >= data_.size()) {
            break;  // a count byte whose value the data no longer holds
        }
        const uint8_t value = data_[pos_++];
        const uint8_t count = byte & PCX_MAX_RUN;
        // A count of 0 gives no pixel, so the loop goes on to the next byte.
        if (count == 0) {
            continue;  // a run of nothing
        }
        repeat_value_ = value;
        repeat_left_ = static_cast<uint8_t>(count - 1);
        return value;
    }
    return 0;
}

// Adds '/' only when the path holds '/' and no '\\', otherwise '\\': "snaps" becomes "snaps\\",
// "a/b" becomes "a/b/", and "C:" stays as it is.
std::string with_closing_separator(std::string dir) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') {
        return dir;
    }
    dir += dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos ? '/' : '\\';
    return dir;
}

PcxSnapshot::PcxSnapshot(Files& files, Screen& screen, Console& console, std::string snapshot_dir)
    : files_(files),
      screen_(screen),
      console_(console),
      snapshot_dir_(with_closing_separator(std::move(snapshot_dir))) {}

// Takes the highest number among the matching names and adds one. If the highest is 65535 the sum
// wraps to 0, which is refused like any number past LAST_SNAPSHOT_NUMBER, and the name is then
// left empty. "%04u" pads 7 to "QIVO0007.PCX".
bool PcxSnapshot::make_snapshot_name() {
    snapshot_name_ = snapshot_dir_ + SNAPSHOT_PATTERN;
    uint16_t highest = 0;
    for (const std::string& found : files_.find_files(snapshot_name_)) {
        const uint16_t number = snapshot_number(found);
        if (number > highest) {
            highest = number;
        }
    }
    const auto next = static_cast<uint16_t>(highest + 1);
    if (next == 0 || next > LAST_SNAPSHOT_NUMBER) {
        snapshot_name_.clear();
        return false;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(next));
    snapshot_name_ = snapshot_dir_ + "QIVO" + digits + ".PCX";
    return true;
}

bool PcxSnapshot::write_pcx_snapshot(const std::string& name) {
    file_ = files_.create(name);
    if (file_ == NO_FILE) {
        console_.write_err("qivo: snapshot " + name + " not written: " + files_.last_error() +
                           "\n");
        return false;
    }
    const bool written = write_picture();
    // The reason is read before the close and the remove run. An empty error means the write
    // returned a short count.
    const std::string reason = written ? std::string() : files_.last_error();
    files_.close(file_);
    file_ = NO_FILE;
    if (!written) {
        // The partly written file is removed, so no broken picture stays behind.
        files_.remove(name);
        console_.write_err("qivo: snapshot " + name + " not written: " +
                           (reason.empty() ? std::string("the disk took fewer bytes") : reason) +
                           "\n");
    }
    return written;
}

bool PcxSnapshot::write_picture() {
    // The file holds, in order, the header, the coded lines, one mark byte and then the palette.
    const auto header = make_pcx_header(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (files_.write(file_, header.data(), PCX_HEADER_BYTES) !=
        static_cast<int32_t>(PCX_HEADER_BYTES)) {
        return false;
    }
    // The buffer is emptied first, so bytes left over from an earlier failed write never reach
    // this file.
    buffer_fill_ = 0;
    std::array<uint8_t, SCREEN_WIDTH> line{};
    for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        for (uint16_t x = 0; x < SCREEN_WIDTH; ++x) {
            line[x] = screen_.get_pixel(x, y);
        }
        const bool coded = pcx_code_line(
            line, [this](uint16_t count, uint8_t value) { return pcx_put_run(count, value); });
        if (!coded) {
            return false;
        }
    }
    if (!flush_buffer()) {
        return false;
    }
    const uint8_t mark = PCX_PALETTE_MARK;
    if (files_.write(file_, &mark, 1) != 1) {
        return false;
    }
    std::array<uint8_t, PALETTE_BYTES> palette{};
    screen_.read_palette(palette);
    for (uint8_t& value : palette) {
        // For example, the DAC's 63 becomes 252.
        value = static_cast<uint8_t>(value << 2);  // the DAC's 6 bits as the file's 8
    }
    return files_.write(file_, palette.data(), PALETTE_BYTES) ==
           static_cast<int32_t>(PALETTE_BYTES);
}

bool PcxSnapshot::flush_buffer() {
    if (buffer_fill_ == 0) {
        return true;
    }
    // A count that differs from the fill counts as a failure, so a short write ends the snapshot.
    const int32_t written = files_.write(file_, buffer_.data(), buffer_fill_);
    if (written != buffer_fill_) {
        return false;
    }
    buffer_fill_ = 0;
    return true;
}

bool PcxSnapshot::pcx_put_run(uint16_t count, uint8_t value) {
    return pcx_code_run(count, value, [this](uint8_t byte) { return pcx_put_byte(byte); });
}

bool PcxSnapshot::pcx_put_byte(uint8_t byte) {
    // The buffer is flushed only when it is full and another byte is due. write_picture flushes
    // whatever is left after the last line.
    if (buffer_fill_ == PCX_BUFFER_BYTES && !flush_buffer()) {
        return false;
    }
    buffer_[buffer_fill_++] = byte;
    return true;
}

bool PcxSnapshot::take_snapshot() {
    if (!make_snapshot_name()) {
        console_.write_err("qivo: no snapshot written: every number up to 9999 is taken in " +
                           snapshot_dir_ + "\n");
        return false;
    }
    return write_pcx_snapshot(snapshot_name_);
}

// Reads the whole file into panel_file_data_, which decode_panel_image then uses. found_ tells a
// missing file apart from one that could not be read, and failure_ holds the reason in either
// case.
bool PanelImage::load_panel_file() {
    panel_file_data_.clear();
    const std::optional<std::string> found = files_.find_data_file(PANEL_FILE_NAME);
    found_ = found.has_value();
    if (!found) {
        failure_ = files_.last_error();
        return false;
    }
    file_name_ = *found;
    const FileHandle file = files_.open_read(file_name_);
    if (file == NO_FILE) {
        failure_ = files_.last_error();
        return false;
    }
    failure_ = "not read whole";
    bool read_whole = false;
    // Seeking to the end gives the length; the read then needs the position back at the start.
    const int64_t length = files_.seek(file, 0, SeekFrom::END);
    // One read takes the whole file, so its length must fit one read's count.
    if (length >= 0 && length <= std::numeric_limits<int32_t>::max() &&
        files_.seek(file, 0, SeekFrom::START) == 0) {
        try {
            panel_file_data_.resize(static_cast<size_t>(length));
            const auto count = static_cast<uint32_t>(length);
            // An empty file counts as read whole, with no read made.
            read_whole = count == 0 || files_.read(file, panel_file_data_.data(), count) ==
                                           static_cast<int32_t>(count);
        } catch (const std::bad_alloc&) {
            read_whole = false;
        }
    }
    files_.close(file);
    if (!read_whole) {
        panel_file_data_.clear();
        panel_file_data_.shrink_to_fit();
    }
    return read_whole;
}

bool PanelImage::make_panel_sprite() {
    constexpr size_t SPRITE_BYTES = SPRITE_HEADER_BYTES + size_t{PANEL_WIDTH} * PANEL_HEIGHT;
    // The memory is allocated once and kept for later calls; with nothrow, a failed allocation
    // returns false instead of throwing.
    if (!sprite_memory_) {
        sprite_memory_.reset(new (std::nothrow) uint8_t[SPRITE_BYTES]);
        if (!sprite_memory_) {
            return false;
        }
    }
    panel_sprite_ = Sprite(sprite_memory_.get(), SPRITE_BYTES);
    panel_sprite_.set_size(PANEL_WIDTH, PANEL_HEIGHT);
    return true;
}

// Needs the data from load_panel_file, and frees it afterwards, so each load can be decoded once.
// Decoding starts past the header.
bool PanelImage::decode_panel_image() {
    if (!make_panel_sprite()) {
        return false;
    }
    // The header is not looked at: the strip is always 20 lines of 320, and a run may carry on
    // from one line into the next.
    PcxPixelReader reader(panel_file_data_, PCX_HEADER_BYTES);
    uint8_t* pixels = panel_sprite_.pixels();
    for (size_t i = 0; i < panel_sprite_.pixel_count(); ++i) {
        pixels[i] = reader.pcx_next_pixel();
    }
    panel_file_data_.clear();
    panel_file_data_.shrink_to_fit();
    return true;
}

bool PanelImage::use_drawn_strip() {
    if (!make_panel_sprite()) {
        return false;
    }
    const std::vector<uint8_t> strip = draw_panel_strip();
    std::copy(strip.begin(), strip.end(), panel_sprite_.pixels());
    return true;
}

// After release, the next make_panel_sprite allocates the sprite's memory again.
void PanelImage::release() {
    panel_file_data_.clear();
    panel_file_data_.shrink_to_fit();
    panel_sprite_ = Sprite();
    sprite_memory_.reset();
}

}  // namespace qivo
