/*
 * A FrameSink that writes a movie out as a folder of indexed PNGs and, when the movie has sound,
 * one WAV file. The constructor makes the folder and opens the WAV writer only when sound_mode is
 * non-zero. frame writes one picture per call and appends that frame's sound. finish completes the
 * WAV, so it comes after the last frame.
 */
#include "codec/png_export.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "codec/palette.h"
#include "codec/png_output.h"
#include "video/block_decoder.h"

namespace qivo::codec {

namespace fs = std::filesystem;

PngExport::PngExport(fs::path directory, const MovieWalk& walk)
    : directory_(std::move(directory)), layout_(walk.layout()) {
    std::error_code error;
    fs::create_directories(directory_, error);
    // The folder is checked after the call, whatever create_directories reported, so a path naming
    // an existing file is refused.
    if (error || !fs::is_directory(directory_)) {
        throw std::runtime_error(directory_.string() + ": " +
                                 (error ? error.message() : "not a directory"));
    }
    if (walk.header().sound_mode != 0) {
        sound_ = std::make_unique<WavWriter>(directory_ / "audio.wav");
    }
}

std::string PngExport::frame_file_name(uint32_t frame_number) {
    char name[32];
    // Five zero-padded digits: frame 42 becomes frame_00042.png. Numbers above 99999 simply take
    // more digits.
    std::snprintf(name, sizeof name, "frame_%05u.png", frame_number);
    return name;
}

void PngExport::frame(const WalkFrame& frame) {
    std::array<uint8_t, PALETTE_BYTES> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        // DAC values become 8-bit ones as the player shows them: 63 gives 255, 32 gives (128 | 2)
        // = 130.
        colours[i] = from_dac((*frame.palette)[i]);
    }
    // The picture rectangle starts at layout_.offset within the frame's picture, and lines are
    // LINE_BYTES apart.
    write_indexed_png(directory_ / frame_file_name(frame.frame_number()),
                      frame.picture + layout_.offset, layout_.width, layout_.height, LINE_BYTES,
                      colours);
    if (sound_) {
        sound_->append(frame.sound);
    }
}

void PngExport::finish() {
    if (sound_) {
        sound_->finish();
    }
}

}  // namespace qivo::codec
