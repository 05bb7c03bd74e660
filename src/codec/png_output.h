// Pictures out as PNG files: each frame that the exporter writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace qivo::codec {

// Writes an indexed 8-bit PNG of width x height pixels, row y starting at pixels + y * stride,
// with 256 palette entries of 8-bit red, green and blue. A file that cannot be written whole is
// removed, so no cut picture is left under the name. Throws std::runtime_error naming the file
// and the reason.
void write_indexed_png(const std::filesystem::path& path, const uint8_t* pixels, uint32_t width,
                       uint32_t height, size_t stride, std::span<const uint8_t, 768> palette);

}  // namespace qivo::codec
