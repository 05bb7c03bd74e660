/*
 * Reads the encoder's PNG input through libpng and works out which frame files the arguments name.
 * read_png opens the file, checks the PNG signature and rewinds. It then lets decode_png run
 * libpng, whose errors are sent by on_png_error back to the setjmp in decode_png. Finally it lays
 * truecolour pixels over black as RGB and checks the size rules. png_is_indexed reads only the
 * fixed header bytes. list_frame_files expands directories, numbered patterns and plain files into
 * one ordered list.
 */
#include "codec/png_input.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qivo::codec {

namespace {

// A fixed array with no destructor: on_png_error fills it before jumping, and read_png reads it
// once decode_png has returned false.
struct PngErrors {
    char message[256] = "";
};

void on_png_error(png_structp png, png_const_charp text) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", text);
    // Does not return: control goes back to the setjmp in decode_png, which frees the libpng
    // structs and returns false.
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the read.
void on_png_warning(png_structp, png_const_charp) {}

// The libpng part, kept free of objects with destructors: a failure jumps back to the setjmp.
// Everything it fills lives in `picture`, outside this frame.
bool decode_png(std::FILE* file, InputPicture& picture, std::vector<png_bytep>& rows,
                PngErrors& errors) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(errors.message, sizeof errors.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 on the first pass and non-zero when a libpng error jumps back here; a missing
    // info struct takes the same cleanup path.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colour_type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Checked before any buffer is sized from the header, so a huge declared size allocates
    // nothing; read_png later adds the multiple-of-8 rule.
    if (width > 320 || height > 200) {
        std::snprintf(errors.message, sizeof errors.message,
                      "picture is %ux%u; a movie picture is at most 320x200",
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture.width = static_cast<uint16_t>(width);
    picture.height = static_cast<uint16_t>(height);
    picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    int channels = 1;
    if (picture.indexed) {
        if (depth < 8) {
            // Depths 1, 2 and 4 are unpacked to one byte per pixel, so each byte is an index as it
            // stands.
            png_set_packing(png);
        }
        png_colorp entries = nullptr;
        // count starts at 0, so if no palette is read the loop copies nothing and every entry
        // stays black.
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        picture.palette_entries = std::min(count, 256);
        for (int i = 0; i < picture.palette_entries; ++i) {
            picture.palette[i * 3] = entries[i].red;
            picture.palette[i * 3 + 1] = entries[i].green;
            picture.palette[i * 3 + 2] = entries[i].blue;
        }
    } else {
        // These transforms bring every grey or colour layout to 8-bit RGBA. For example, 16-bit
        // grey with no tRNS is scaled to 8 bits, spread to RGB and given alpha 255: four bytes per
        // pixel.
        if (depth == 16) {
            png_set_scale_16(png);
        }
        if (depth < 8 && colour_type == PNG_COLOR_TYPE_GRAY) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
        }
        if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
        }
        // Images with tRNS already get alpha from the step above, so filler alpha is added only
        // when there is neither an alpha channel nor tRNS.
        if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        }
        channels = 4;
    }
    // With this set, png_read_image fills interlaced images whole, de-interlacing them.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows below are laid out at width × channels bytes, so libpng's row size must match
    // exactly; any other outcome is refused.
    if (png_get_rowbytes(png, info) != width * static_cast<png_uint_32>(channels)) {
        std::snprintf(errors.message, sizeof errors.message, "unsupported PNG layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture.pixels.resize(static_cast<size_t>(width) * height * channels);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        // Rows point straight into picture.pixels, and the rows vector belongs to the caller, so
        // nothing here needs freeing if libpng jumps.
        rows[y] = picture.pixels.data() + static_cast<size_t>(y) * width * channels;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// True for '%', then optional digits, then 'd', judged at the first '%' only: "f%04d.png"
// qualifies, "f%s.png" does not.
bool has_number_pattern(const std::string& text) {
    const size_t percent = text.find('%');
    if (percent == std::string::npos) {
        return false;
    }
    size_t i = percent + 1;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0)) {
        ++i;
    }
    return i < text.size() && text[i] == 'd';
}

std::string format_pattern(const std::string& pattern, int number) {
    const size_t percent = pattern.find('%');
    size_t end = percent + 1;
    // Relies on has_number_pattern having accepted the same text; both callers below check that
    // first.
    while (pattern[end] != 'd') {
        ++end;
    }
    const std::string spec = pattern.substr(percent + 1, end - percent - 1);
    int width = 0;
    bool zeros = false;
    if (!spec.empty()) {
        zeros = spec[0] == '0';
        // A leading 0 asks for zero padding and atoi gives the width: "f%04d.png" with 7 gives
        // "f0007.png", and "f%3d.png" gives "f  7.png".
        width = std::atoi(spec.c_str());
    }
    std::string digits = std::to_string(number);
    while (static_cast<int>(digits.size()) < width) {
        digits.insert(digits.begin(), zeros ? '0' : ' ');
    }
    return pattern.substr(0, percent) + digits + pattern.substr(end + 1);
}

}  // namespace

InputPicture read_png(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) {
        throw InputError(path.string() + ": cannot open: " + std::strerror(errno));
    }
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        throw InputError(path.string() + ": not a PNG file");
    }
    // libpng is given the file from its first byte and reads the signature itself.
    std::rewind(file.get());
    InputPicture picture;
    PngErrors errors;
    std::vector<png_bytep> rows;
    if (!decode_png(file.get(), picture, rows, errors)) {
        throw InputError(path.string() + ": " + errors.message);
    }
    if (!picture.indexed) {
        // Lay the pixels over black and drop the alpha channel.
        const size_t count = static_cast<size_t>(picture.width) * picture.height;
        for (size_t i = 0; i < count; ++i) {
            const unsigned alpha = picture.pixels[i * 4 + 3];
            for (int k = 0; k < 3; ++k) {
                // Each pixel's RGB is scaled by alpha/255, rounded: 200 at alpha 128 gives (25600
                // + 127) / 255 = 100. The writes land at 3i + k, never ahead of the unread bytes
                // at 4i onwards, so packing in place is sound.
                picture.pixels[i * 3 + k] =
                    static_cast<uint8_t>((picture.pixels[i * 4 + k] * alpha + 127) / 255);
            }
        }
        picture.pixels.resize(count * 3);
    }
    // This also refuses empty pictures and sizes that are not multiples of 8, which decode_png
    // does not check.
    const std::string problem = picture_size_problem(picture.width, picture.height);
    if (!problem.empty()) {
        throw InputError(path.string() + ": " + problem);
    }
    return picture;
}

bool png_is_indexed(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) {
        throw InputError(path.string() + ": cannot open: " + std::strerror(errno));
    }
    // Signature, IHDR length and name, width, height, bit depth, then the colour type.
    unsigned char head[26];
    // The chunk name sits at byte 12, after the 8-byte signature and 4-byte length; width, height
    // and depth fill bytes 16 to 24, so the colour type is byte 25.
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head ||
        png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        throw InputError(path.string() + ": not a PNG file");
    }
    return head[25] == PNG_COLOR_TYPE_PALETTE;
}

std::string picture_size_problem(int width, int height) {
    if (width <= 0 || height <= 0) {
        return "picture is empty";
    }
    if (width > 320 || height > 200) {
        return "picture is " + std::to_string(width) + "x" + std::to_string(height) +
               "; a movie picture is at most 320x200";
    }
    // Example: 300x200 is refused because 300 leaves 4 over when divided by 8.
    if (width % 8 != 0 || height % 8 != 0) {
        return "picture is " + std::to_string(width) + "x" + std::to_string(height) +
               "; width and height must be multiples of 8";
    }
    return {};
}

std::vector<std::filesystem::path> list_frame_files(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // A failed check counts as "not a directory" and falls through to the other cases.
        if (fs::is_directory(argument, error)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(argument, error)) {
                std::string extension = entry.path().extension().string();
                std::transform(extension.begin(), extension.end(), extension.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (entry.is_regular_file() && extension == ".png") {
                    found.push_back(entry.path());
                }
            }
            if (error) {
                throw InputError(argument + ": cannot list the directory: " + error.message());
            }
            if (found.empty()) {
                throw InputError(argument + ": the directory holds no PNG file");
            }
            // Names are sorted as text, so f10.png comes before f2.png; only zero-padded numbers
            // sort in frame order.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (!fs::exists(argument, error) && has_number_pattern(argument)) {
            // Numbering starts at 0 if that file exists, else at 1, and stops at the first gap:
            // with f0001, f0002 and f0004 only the first two are taken.
            int number = fs::exists(format_pattern(argument, 0)) ? 0 : 1;
            const size_t before = files.size();
            for (; fs::exists(format_pattern(argument, number)); ++number) {
                files.emplace_back(format_pattern(argument, number));
            }
            // Compared with the count before this argument, because files gathers across all
            // arguments.
            if (files.size() == before) {
                throw InputError(argument + ": no file matches the numbered pattern");
            }
        } else if (fs::is_regular_file(argument, error)) {
            files.emplace_back(argument);
        } else {
            throw InputError(argument + ": no such file");
        }
    }
    return files;
}

}  // namespace qivo::codec
