// A host machine for tests: SDL's offscreen video and disk audio drivers, so the tests run on a
// machine with neither display nor sound card, and a fresh directory for drive C and the sound.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qivo::test {

class HostEnvironment {
public:
    HostEnvironment() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qivo-host-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
        }
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "c");
        setenv("QIVO_DRIVE_C", (dir_ / "c").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", sound_file().c_str(), 1);
    }
    ~HostEnvironment() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    HostEnvironment(const HostEnvironment&) = delete;
    HostEnvironment& operator=(const HostEnvironment&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path sound_file() const { return dir_ / "sound.raw"; }

    std::vector<uint8_t> sound_written() const {
        std::ifstream in(sound_file(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path dir_;
};

}  // namespace qivo::test
