/*
 * Checks the WAV output two ways: wav_bytes builds a whole file in memory, and WavWriter streams
 * one to disk through append and finish. The streamed file must match the in-memory one byte for
 * byte, a writer dropped before finish leaves no file, and a path that cannot be created throws.
 */
#include "codec/wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/sim/sim_machine.h"

namespace qivo {
namespace {

using Samples = std::vector<uint8_t>;

// Little-endian read; the top byte is widened first so shifting it by 24 stays unsigned.
uint32_t u32_at(const Samples& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

Samples read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Samples(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WavWriter, HeaderDescribesUnsigned8BitMonoAt22050) {
    const Samples samples = {0, 128, 255};
    const Samples bytes = wav_bytes(samples);
    const Samples header(bytes.begin(), bytes.begin() + 44);
    // RIFF size 40 is 36 plus the 4 padded data bytes; 0x5622 is 22050 for both sample rate and
    // byte rate, since each sample is one byte; the data size stays 3, without the pad.
    const Samples expected_header = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W', 'A', 'V',
                                     'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                     1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,   1,
                                     0,   8,   0,    'd',  'a', 't', 'a',  3,    0,   0,   0};
    EXPECT_EQ(header, expected_header);
    // The odd data chunk is padded to an even length, and the pad is counted in the RIFF size.
    EXPECT_EQ(Samples(bytes.begin() + 44, bytes.end()), (Samples{0, 128, 255, 0}));
    // 40 + 8 gives 48, which is 44 header bytes plus 4 data bytes.
    EXPECT_EQ(u32_at(bytes, 4) + 8, bytes.size());
}

TEST(WavWriter, StreamedFileEqualsTheWholeFile) {
    SimMachine sim;  // for a fresh directory
    const auto path = sim.cwd_path("audio.wav");
    Samples all;
    {
        WavWriter writer(path);
        // Parts of 1470 to 1474 samples, some of them odd, so padding may come only at the very
        // end; the total is 7350.
        for (int part = 0; part < 5; ++part) {
            const Samples samples(1470 + static_cast<size_t>(part),
                                  static_cast<uint8_t>(part * 40));
            writer.append(samples);
            all.insert(all.end(), samples.begin(), samples.end());
        }
        writer.finish();
    }
    EXPECT_EQ(read_file(path), wav_bytes(all));
}

TEST(WavWriter, AnUnfinishedFileIsRemovedAndAFileThatCannotBeMadeThrows) {
    SimMachine sim;
    const auto path = sim.cwd_path("audio.wav");
    {
        WavWriter writer(path);
        writer.append(Samples(100, 1));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(WavWriter(sim.cwd_path("no/such/dir/audio.wav")), std::runtime_error);
}

}  // namespace
}  // namespace qivo
