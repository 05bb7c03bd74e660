/*
 * Builds the control strip's picture as an in-memory PCX file and can write it to disk.
 * make_panel_pcx draws the strip, starts from a PCX header of the panel's size, run-length codes
 * the pixels line by line, then appends the palette mark and a 256-entry palette holding only the
 * panel colours, leaving entries 16 to 255 black. write_panel_pcx writes those bytes in one go and
 * deletes the file again when writing fails.
 */
#include "codec/panel_image.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <span>
#include <system_error>

#include "codec/palette.h"
#include "player/panel_strip.h"
#include "player/pcx.h"

namespace qivo::codec {

namespace {

constexpr int WIDTH = PANEL_WIDTH;
constexpr int HEIGHT = PANEL_HEIGHT;

}  // namespace

std::vector<uint8_t> make_panel_pcx() {
    const std::vector<uint8_t> pixels = draw_panel_strip();
    const auto header = make_pcx_header(PANEL_WIDTH, PANEL_HEIGHT);
    std::vector<uint8_t> file(header.begin(), header.end());
    file[68] = 1;  // palette type: colour

    // The byte sink handed to pcx_code_run; appending to the vector takes every byte, so it
    // answers true each time.
    const auto put = [&file](uint8_t byte) {
        file.push_back(byte);
        return true;
    };
    for (int y = 0; y < HEIGHT; ++y) {
        // Each line is coded on its own, so a run never reaches across the end of a line.
        const std::span<const uint8_t> line(pixels.data() + static_cast<size_t>(y) * WIDTH, WIDTH);
        pcx_code_line(line, [&put](uint16_t count, uint8_t value) {
            return pcx_code_run(count, value, put);
        });
    }
    file.push_back(PCX_PALETTE_MARK);
    // The file's palette is 8-bit; the panel colours are DAC values, four steps to one.
    std::array<uint8_t, PCX_PALETTE_BYTES> palette{};
    for (int i = 0; i < PANEL_COLOUR_COUNT; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Shifting left by two turns a DAC value into 8 bits with the low two bits zero: entry
            // 10, {14, 44, 18}, becomes {56, 176, 72}, and 63 becomes 252, not 255.
            palette[static_cast<size_t>(i) * 3 + c] =
                static_cast<uint8_t>(PANEL_COLOURS[i][c] << 2);
        }
    }
    file.insert(file.end(), palette.begin(), palette.end());
    return file;
}

bool write_panel_pcx(const std::filesystem::path& path, std::string& error) {
    const std::vector<uint8_t> file = make_panel_pcx();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    // close() flushes the stream, so this check covers both the write and the flush; a partly
    // written file is deleted, and a failure to delete it is ignored.
    if (!out) {
        error = "cannot write " + path.string();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
    return true;
}

}  // namespace qivo::codec
