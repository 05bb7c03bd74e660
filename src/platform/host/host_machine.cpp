/*
 * Assembles the host machine from its parts. Memory is kept as owned blocks until a dropped run
 * frees them. Files pass through a wrapper that counts each call as pacer activity before handing
 * it on. Data files are searched for in a list of directories built here. The constructor wires
 * the shared pacer, gain and SDL session into the display, VGA, console, mouse and kit.
 */
#include "platform/host/host_machine.h"

#include <new>
#include <system_error>

#ifndef QIVO_DATA_DIR
// Builds that do not say (the fuzz targets) look where a default installation puts the files.
#define QIVO_DATA_DIR "/usr/local/share/qivo"
#define QIVO_DATA_DIR_FROM_PROGRAM "../share/qivo"
#endif

namespace qivo {

namespace fs = std::filesystem;

uint8_t* HostMemory::allocate_paragraphs(uint16_t paragraphs) {
    // With nothrow, an exhausted heap yields nullptr instead of throwing; the trailing ()
    // zero-fills, so 4 paragraphs give 64 zeroed bytes.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t{paragraphs} * 16]());
    if (!block) {
        return nullptr;
    }
    // The block stays owned by blocks_ until release_all, and growing the vector moves only the
    // unique_ptrs, so the pointer returned here stays valid.
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

FileHandle ActivityFiles::open_read(std::string_view name) {
    // Activity is counted before delegating, so even a failed open keeps the pass from resting.
    pacer_.note_activity();
    return files_.open_read(name);
}

FileHandle ActivityFiles::create(std::string_view name) {
    pacer_.note_activity();
    return files_.create(name);
}

FileKind ActivityFiles::file_kind(std::string_view name) {
    pacer_.note_activity();
    return files_.file_kind(name);
}

int32_t ActivityFiles::read(FileHandle file, void* buffer, uint32_t count) {
    pacer_.note_activity();
    return files_.read(file, buffer, count);
}

int32_t ActivityFiles::write(FileHandle file, const void* buffer, uint32_t count) {
    pacer_.note_activity();
    return files_.write(file, buffer, count);
}

int64_t ActivityFiles::seek(FileHandle file, int64_t offset, SeekFrom from) {
    pacer_.note_activity();
    return files_.seek(file, offset, from);
}

void ActivityFiles::close(FileHandle file) {
    pacer_.note_activity();
    files_.close(file);
}

bool ActivityFiles::remove(std::string_view name) {
    pacer_.note_activity();
    return files_.remove(name);
}

bool ActivityFiles::rename(std::string_view from, std::string_view to) {
    pacer_.note_activity();
    return files_.rename(from, to);
}

bool ActivityFiles::is_directory(std::string_view name) {
    pacer_.note_activity();
    return files_.is_directory(name);
}

bool ActivityFiles::make_directory(std::string_view name) {
    pacer_.note_activity();
    return files_.make_directory(name);
}

std::vector<std::string> ActivityFiles::find_files(std::string_view pattern) {
    pacer_.note_activity();
    return files_.find_files(pattern);
}

std::optional<std::string> ActivityFiles::find_data_file(std::string_view name) {
    pacer_.note_activity();
    return files_.find_data_file(name);
}

int ActivityFiles::run_command(std::string_view command_line) {
    pacer_.note_activity();
    return files_.run_command(command_line);
}

// Members start in declaration order, which matches these uses: posix_files_ exists before files_
// wraps it, and display_ before vga_, console_ and mouse_ take it.
HostMachine::HostMachine(const fs::path& program_dir, HostOptions options)
    : gain_(options.volume_percent, options.muted),
      posix_files_(DosNames::from_environment(), program_dir, data_directories(program_dir)),
      files_(posix_files_, pacer_),
      display_(sdl_, pacer_, options.display, &gain_),
      vga_(display_, pacer_),
      console_(display_, vga_, pacer_),
      mouse_(display_, vga_, pacer_),
      kit_(sdl_, interrupts_, pacer_, &gain_) {}

std::optional<fs::path> HostMachine::next_dropped_run() {
    std::optional<fs::path> dropped = display_.take_dropped_file();
    if (dropped) {
        // Memory is freed only when a dropped file starts a new run; with nothing dropped the
        // blocks stay.
        memory_.release_all();
    }
    return dropped;
}

std::vector<fs::path> data_directories(const fs::path& program_dir) {
    // Beside the program, then the data directory as seen from the installed program (which
    // finds a tree that was moved or staged under DESTDIR whole), then the one the build was
    // told.
    std::vector<fs::path> dirs;
    // An empty program_dir leaves only the build's directory; "/opt/q/bin" gives "/opt/q/bin",
    // "/opt/q/bin/../share/qivo", then that directory.
    if (!program_dir.empty()) {
        dirs.push_back(program_dir);
        dirs.push_back(program_dir / QIVO_DATA_DIR_FROM_PROGRAM);
    }
    dirs.emplace_back(QIVO_DATA_DIR);
    return dirs;
}

fs::path program_directory() {
    std::error_code error;
    // On Linux, /proc/self/exe links to the running executable; on failure the empty path makes
    // data_directories skip the program-relative entries.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

}  // namespace qivo
