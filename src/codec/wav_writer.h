// RIFF WAVE files of the player's sound: PCM, one channel, 22050 samples a second, unsigned
// 8-bit, the samples as the device plays them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace qivo {

inline constexpr size_t WAV_HEADER_BYTES = 44;

// The whole file for these samples.
std::vector<uint8_t> wav_bytes(std::span<const uint8_t> samples);

// Writes a file sample block by sample block, for sound too long to gather first. The sizes in
// the header are written by finish(); a writer dropped before finish() removes its file, so no
// file with a header that lies about its data is left behind. Failures throw
// std::runtime_error naming the file.
class WavWriter {
public:
    explicit WavWriter(const std::filesystem::path& path);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void append(std::span<const uint8_t> samples);
    void finish();

    uint64_t samples_written() const { return samples_; }

private:
    void fail(const char* what);

    std::filesystem::path path_;
    std::ofstream out_;
    uint64_t samples_ = 0;
    bool finished_ = false;
};

}  // namespace qivo
