// A movie as a folder of pictures and a sound file: frame_00000.png, frame_00001.png, ... each an
// indexed PNG of the picture rectangle with the 256 colours in force once the frame is shown
// (all black before the first key frame), and the sound as the device plays it in audio.wav
// (none for a movie without sound).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "codec/frame_sink.h"
#include "codec/wav_writer.h"

namespace qivo::codec {

class PngExport : public FrameSink {
public:
    // Makes the folder when it is missing. Throws std::runtime_error.
    PngExport(std::filesystem::path directory, const MovieWalk& walk);

    void frame(const WalkFrame& frame) override;
    void finish() override;

    static std::string frame_file_name(uint32_t frame_number);

private:
    std::filesystem::path directory_;
    PictureLayout layout_;
    std::unique_ptr<WavWriter> sound_;  // a writer dropped unfinished removes its file
};

}  // namespace qivo::codec
