#include "platform/host/host_machine.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

namespace qivo {

namespace fs = std::filesystem;

void HostConsole::write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HostConsole::write_err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

uint8_t* HostMemory::allocate_paragraphs(uint16_t paragraphs) {
    blocks_.push_back(std::make_unique<uint8_t[]>(size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void HeadlessVga::set_mode(uint8_t mode) {
    mode_ = mode;
    screen_.fill(0);
}

void HeadlessVga::dac_write_data(uint8_t value) {
    dac_[dac_index_] = value & 0x3F;
    dac_index_ = static_cast<uint16_t>((dac_index_ + 1) % 768);
}

void HeadlessVga::read_dac(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = dac_[index * 3];
    green = dac_[index * 3 + 1];
    blue = dac_[index * 3 + 2];
}

uint8_t HeadlessVga::input_status() {
    // The retrace of a 70 Hz display, from the monotonic clock.
    using namespace std::chrono;
    const auto now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    const long long period = 1'000'000 / 70;
    return (now % period) < 500 ? INPUT_STATUS_RETRACE : 0;
}

HostMachine::HostMachine(const fs::path& program_dir)
    : files_(DosNames::from_environment(), program_dir) {}

fs::path program_directory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

}  // namespace qivo
