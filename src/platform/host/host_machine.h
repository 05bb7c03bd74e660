// The real machine: POSIX files and processes with DOS names, the terminal for text, and SDL2 for
// the window, the keyboard, the mouse and the sound. SDL starts only when first needed (the
// graphics mode, the sound kit's detection), so text-only runs need no display or sound device;
// without a display the picture goes to SDL's offscreen driver, and without a sound device the
// kit's detection fails with its own error, each with a line on standard error saying why.
//
// One HostMachine at a time: SDL is process-wide.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/host_interrupts.h"
#include "platform/host/idle_pacer.h"
#include "platform/host/output_gain.h"
#include "platform/host/posix_files.h"
#include "platform/host/sdl_display.h"
#include "platform/host/sdl_keyboard.h"
#include "platform/host/sdl_mouse.h"
#include "platform/host/sdl_session.h"
#include "platform/host/sdl_sound_kit.h"
#include "platform/host/sdl_video.h"
#include "platform/machine.h"

namespace qivo {

class HostMemory : public ConventionalMemory {
public:
    // Refuses nothing but an exhausted heap (nullptr), as the extender refused only a full
    // conventional memory.
    uint8_t* allocate_paragraphs(uint16_t paragraphs) override;
    // Gives back every block, as DOS did when a program ended.
    void release_all() { blocks_.clear(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// The files, counting each call as activity: a play-loop pass that read the movie did work and
// does not rest.
class ActivityFiles : public Files {
public:
    ActivityFiles(Files& files, IdlePacer& pacer) : files_(files), pacer_(pacer) {}

    FileHandle open_read(std::string_view name) override;
    FileHandle create(std::string_view name) override;
    FileKind file_kind(std::string_view name) override;
    int32_t read(FileHandle file, void* buffer, uint32_t count) override;
    int32_t write(FileHandle file, const void* buffer, uint32_t count) override;
    int64_t seek(FileHandle file, int64_t offset, SeekFrom from) override;
    void close(FileHandle file) override;
    bool remove(std::string_view name) override;
    bool rename(std::string_view from, std::string_view to) override;
    bool is_directory(std::string_view name) override;
    bool make_directory(std::string_view name) override;
    std::vector<std::string> find_files(std::string_view pattern) override;
    std::optional<std::string> find_data_file(std::string_view name) override;
    int run_command(std::string_view command_line) override;
    std::string last_error() const override { return files_.last_error(); }

private:
    Files& files_;
    IdlePacer& pacer_;
};

struct HostOptions {
    DisplayOptions display;
    int volume_percent = 100;  // the host's volume, after the player's
    bool muted = false;
};

class HostMachine {
public:
    // `program_dir` is the directory of the running program: the setup program is found there,
    // and the player's own files after the current directory and before the installed ones.
    explicit HostMachine(const std::filesystem::path& program_dir, HostOptions options = {});

    Machine machine() {
        return Machine{files_, console_, memory_, vga_, mouse_, kit_, interrupts_};
    }

    // The host's own side, for its tests and tools.
    SdlDisplay& display() { return display_; }
    SdlVga& vga() { return vga_; }
    SdlConsole& console() { return console_; }
    SdlMouse& mouse() { return mouse_; }
    SdlSoundKit& kit() { return kit_; }
    HostInterrupts& interrupts() { return interrupts_; }
    IdlePacer& pacer() { return pacer_; }
    OutputGain& gain() { return gain_; }

    // Between two runs of the program on this machine: the file that the user dropped on the
    // window during the last one, if any. The machine is then ready for a new run: the memory
    // the last one took is free again and no key waits.
    std::optional<std::filesystem::path> next_dropped_run();

private:
    // Declared in the order they start; they end in reverse, SDL last.
    SdlSession sdl_;
    IdlePacer pacer_;
    OutputGain gain_;
    HostInterrupts interrupts_;
    PosixFiles posix_files_;
    ActivityFiles files_;
    HostMemory memory_;
    SdlDisplay display_;
    SdlVga vga_;
    SdlConsole console_;
    SdlMouse mouse_;
    SdlSoundKit kit_;
};

// The directory of the running program.
std::filesystem::path program_directory();

// Where the player's own files are looked for after the current directory, in order: beside
// the program, and where an installation keeps them (PREFIX/share/qivo).
std::vector<std::filesystem::path> data_directories(const std::filesystem::path& program_dir);

}  // namespace qivo
