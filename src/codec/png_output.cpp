/*
 * Writes an 8-bit palette PNG through libpng. write_indexed_png builds a 256-entry palette from
 * the 768 bytes and a row table that points into the caller's pixels, opens the file, and hands
 * everything to encode_png. libpng's errors go to on_png_error, which records a message in the
 * shared PngFailure and jumps back to the setjmp in encode_png. A failed flush or close also
 * counts as a failure. Any failure removes the file and throws with the first reason recorded.
 */
#include "codec/png_output.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qivo::codec {

namespace {

// The error pointer that libpng passes back to on_png_error. It holds a plain char array, so
// nothing in it needs a destructor when the longjmp skips frames.
struct PngFailure {
    char message[256] = "";
};

// The caller clears errno before encoding, so a nonzero errno here is taken as the reason in place
// of libpng's own text.
void on_png_error(png_structp png, png_const_charp text) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // A failed write reaches libpng as an error of its own; the system's reason says more.
    std::snprintf(failure->message, sizeof failure->message, "%s",
                  errno != 0 ? std::strerror(errno) : text);
    // Never returns: control jumps back to the setjmp in encode_png, which frees both structs and
    // returns false.
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the write.
void on_png_warning(png_structp, png_const_charp) {}

// The libpng part, with nothing that has a destructor between the setjmp and a longjmp back to
// it. False with the failure's text set.
bool encode_png(std::FILE* file, uint32_t width, uint32_t height, png_bytepp rows,
                const png_color* palette, PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    // libpng has not called on_png_error on this path, so the message is set here.
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 on its first call and nonzero when on_png_error jumps back. A null info takes
    // the same path, and both free what was made.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Always 256 entries, so any index 0..255 in the 8-bit rows has a colour.
    png_set_PLTE(png, info, palette, 256);
    png_set_rows(png, info, rows);
    // IDENTITY writes the rows as given. Any libpng error from here on lands back at the setjmp
    // above.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void write_indexed_png(const std::filesystem::path& path, const uint8_t* pixels, uint32_t width,
                       uint32_t height, size_t stride, std::span<const uint8_t, 768> palette) {
    // Entry i takes bytes i*3, i*3+1 and i*3+2; entry 1, for example, comes from bytes 3, 4 and 5.
    std::array<png_color, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    // libpng takes the rows as writable, though it only reads them.
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        // The product is taken in size_t. With stride 320, row 2 starts at pixels + 640.
        rows[y] = const_cast<png_bytep>(pixels + y * stride);
    }

    // errno is cleared before each step whose failure reason is read from it.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    }
    PngFailure failure;
    // Cleared so that on_png_error gives a system reason only when one was set during encoding.
    errno = 0;
    bool written = encode_png(file, width, height, rows.data(), colours.data(), failure);
    // A flush or close failure replaces the message only while written is still true, so the first
    // reason wins. fclose runs even after a failed encode, so the handle is never left open.
    if (std::fflush(file) != 0 && written) {
        std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(errno));
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(errno));
        written = false;
    }
    if (!written) {
        std::error_code ignored;
        // Errors from the removal are ignored, so the exception carries the write's own reason.
        std::filesystem::remove(path, ignored);
        throw std::runtime_error(path.string() + ": " + failure.message);
    }
}

}  // namespace qivo::codec
