// Screenshots of the window as it looks (F12): PNG files in the user's pictures folder, written
// with libpng on a thread of their own, so that the picture and the sound go on meanwhile.
//
// The folder is what `xdg-user-dir PICTURES` prints, else ~/Pictures, made when missing. Files
// are named qivo-YYYYMMDD-HHMMSS.png, with -2, -3, ... added where that name is taken: nothing
// is overwritten. A line on standard error names the file, or says why none was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace qivo {

// The user's pictures folder, or nothing when there is no home to put it in.
std::optional<std::filesystem::path> pictures_folder();

class ScreenshotWriter {
public:
    ScreenshotWriter() = default;
    ~ScreenshotWriter();  // waits for a file still being written
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Writes the picture under a fresh name in the pictures folder, in the background (after
    // the one before, if that is still being written).
    void write(std::vector<uint8_t> rgb, int width, int height);
    // Waits until the files asked for are written.
    void wait();

private:
    std::thread writer_;
};

}  // namespace qivo
