/*
 * Writes RIFF WAVE files of unsigned 8-bit, one-channel PCM at SOUND_RATE, built around a 44-byte
 * header from make_header. wav_bytes builds a whole file in memory. WavWriter writes a header with
 * zero sizes when opened and appends sample blocks while counting them. finish then pads odd data,
 * seeks back and writes the header again with the real sizes. errno is cleared before each file
 * operation, so fail reports the system's reason only when that operation set one.
 */
#include "codec/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "sound/sound_format.h"

namespace qivo {

namespace {

// RIFF sizes are 32-bit: the data, its pad byte and the 36 header bytes after "RIFF" and the
// size word must fit.
constexpr uint64_t WAV_MAX_SAMPLES = 0xFFFFFFFFull - 36 - 1;

// Little-endian, as every RIFF number is.
void put_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The sizes are cut to 32 bits, so callers keep samples within WAV_MAX_SAMPLES. For 1001 samples
// the data size is 1001, with one pad byte, and the RIFF size is 36 + 1002 = 1038.
std::array<uint8_t, WAV_HEADER_BYTES> make_header(uint64_t samples) {
    std::array<uint8_t, WAV_HEADER_BYTES> h{};
    const uint32_t data = static_cast<uint32_t>(samples);
    const uint32_t pad = data % 2;  // chunks are padded to an even length
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], 36 + data + pad);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);  // PCM
    put_u16(&h[22], 1);  // one channel
    put_u32(&h[24], SOUND_RATE);
    put_u32(&h[28], SOUND_RATE);  // bytes a second
    put_u16(&h[32], 1);           // bytes a sample frame
    put_u16(&h[34], 8);           // bits a sample
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data);
    return h;
}

}  // namespace

std::vector<uint8_t> wav_bytes(std::span<const uint8_t> samples) {
    if (samples.size() > WAV_MAX_SAMPLES) {
        throw std::runtime_error("sound too long for a WAVE file");
    }
    const auto header = make_header(samples.size());
    // The pad byte of an odd data chunk is the vector's zero at the end.
    std::vector<uint8_t> bytes(WAV_HEADER_BYTES + samples.size() + samples.size() % 2, 0);
    std::memcpy(bytes.data(), header.data(), header.size());
    if (!samples.empty()) {
        std::memcpy(bytes.data() + WAV_HEADER_BYTES, samples.data(), samples.size());
    }
    return bytes;
}

WavWriter::WavWriter(const std::filesystem::path& path) : path_(path) {
    errno = 0;
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        fail("cannot create");
    }
    // A header with zero sizes holds the place until finish writes the real one.
    const auto header = make_header(0);
    out_.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    if (!out_) {
        fail("cannot write");
    }
}

WavWriter::~WavWriter() {
    if (!finished_) {
        out_.close();
        std::error_code ignored;
        // Errors are ignored so that the destructor never throws.
        std::filesystem::remove(path_, ignored);
    }
}

void WavWriter::fail(const char* what) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "write failed";
    throw std::runtime_error(std::string(what) + " " + path_.string() + ": " + reason);
}

void WavWriter::append(std::span<const uint8_t> samples) {
    if (finished_) {
        throw std::logic_error("WavWriter::append after finish");
    }
    // Checked before writing, so a block that would overflow the header's sizes leaves the file as
    // it was.
    if (samples_ + samples.size() > WAV_MAX_SAMPLES) {
        throw std::runtime_error("sound too long for a WAVE file: " + path_.string());
    }
    errno = 0;
    out_.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    if (!out_) {
        fail("cannot write");
    }
    samples_ += samples.size();
}

// Calling it again does nothing. finished_ is set only after every step has succeeded, so after a
// failure the destructor still removes the file. The stream's error state stays set once a step
// fails, so the single check after close covers the pad byte, the seek, the header and the close.
void WavWriter::finish() {
    if (finished_) {
        return;
    }
    errno = 0;
    if (samples_ % 2 != 0) {
        out_.put(0);
    }
    const auto header = make_header(samples_);
    out_.seekp(0);
    out_.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    out_.close();
    if (!out_) {
        fail("cannot write");
    }
    finished_ = true;
}

}  // namespace qivo
