// The encoder's picture input: PNG files, indexed or truecolour, and the ways a list of frames
// can be named on the command line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qivo::codec {

// A problem with the input that the user has to fix; the text names the file and the reason.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InputPicture {
    uint16_t width = 0;
    uint16_t height = 0;
    bool indexed = false;
    // Indexed: one palette index per pixel. Truecolour: red, green, blue per pixel.
    std::vector<uint8_t> pixels;
    // Indexed only: the PNG's palette in 8-bit values, missing entries black.
    std::array<uint8_t, 768> palette{};
    int palette_entries = 0;
};

// Reads one PNG. Palette images of 1 to 8 bits give their indices as they stand; grey and colour
// images give truecolour (16-bit samples rounded to 8, alpha laid over black). Throws InputError.
InputPicture read_png(const std::filesystem::path& path);

// Whether the PNG holds palette indices, from its header alone. Throws InputError.
bool png_is_indexed(const std::filesystem::path& path);

// Checks a picture size against what a movie can hold: whole 8x8 blocks, at most 320x200.
// Returns an empty string when it fits, else the reason.
std::string picture_size_problem(int width, int height);

// The frame files that the arguments name, in order: a file names itself; a directory names its
// *.png files sorted by name; an argument with a printf-style number ("f%04d.png") names the
// files numbered from 0 (or from 1 when 0 is missing) up to the first one that is missing.
// Throws InputError for a name that gives no file.
std::vector<std::filesystem::path> list_frame_files(const std::vector<std::string>& arguments);

}  // namespace qivo::codec
