// Files and processes: what the player asks of DOS. Names are DOS names ("C:\KIVRA3.INI",
// "..\FILMS\A.QVO"); the implementation maps them onto its own file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

using FileHandle = int;
inline constexpr FileHandle NO_FILE = -1;

enum class SeekFrom { START, END };

// What a name stands for. MISSING only when nothing of that name exists (a directory on its way
// missing, or a drive that is not mapped, included); OTHER for a device, a FIFO, a socket, or a
// name that cannot be looked at.
enum class FileKind { MISSING, REGULAR, DIRECTORY, OTHER };

class Files {
public:
    virtual ~Files() = default;

    // Each returns NO_FILE on failure; last_error() then says why. Only regular files are
    // opened: a directory, a device or a FIFO is refused without being waited on.
    virtual FileHandle open_read(std::string_view name) = 0;
    // Creates the file, truncating one that exists, with normal attributes.
    virtual FileHandle create(std::string_view name) = 0;

    // Looks at a name without opening it; last_error() is left as it was.
    virtual FileKind file_kind(std::string_view name) = 0;

    // Bytes transferred (possibly fewer than asked), or -1 on failure.
    virtual int32_t read(FileHandle file, void* buffer, uint32_t count) = 0;
    virtual int32_t write(FileHandle file, const void* buffer, uint32_t count) = 0;
    // The new position from the start of the file, or -1 on failure.
    virtual int64_t seek(FileHandle file, int64_t offset, SeekFrom from) = 0;
    virtual void close(FileHandle file) = 0;
    virtual bool remove(std::string_view name) = 0;
    // Gives the file `from` the name `to`, in one step: a file already called `to` is replaced,
    // never left half-written.
    virtual bool rename(std::string_view from, std::string_view to) = 0;
    // True when `name` is a directory that exists.
    virtual bool is_directory(std::string_view name) = 0;
    // Makes the directory `name`, with the directories on its way that are missing. True when
    // it exists afterwards.
    virtual bool make_directory(std::string_view name) = 0;

    // Find-first and find-next over normal files: the names (without their directory) that
    // match the last component of the pattern, '?' and '*' as wildcards, in directory order.
    virtual std::vector<std::string> find_files(std::string_view pattern) = 0;

    // The player's own files (the control strip's picture, the speed test's movies, the
    // demonstrations) are looked for in the current directory first, then in the places where
    // the machine keeps them. Gives the name to open one by (`name` itself when it lies in the
    // current directory), or nothing when it is nowhere; last_error() then says where it was
    // looked for.
    virtual std::optional<std::string> find_data_file(std::string_view name) = 0;

    // Runs a command line through the command interpreter and waits for it to end. The result
    // is the program's exit status (128 + the signal's number when a signal ended it, as
    // shells report it), or -1 when it could not be started. The program ends with the
    // caller: it does not outlive it, and a request to end the caller is handed on to it.
    virtual int run_command(std::string_view command_line) = 0;

    // The system's reason for the last failure, for the error line on standard error.
    virtual std::string last_error() const = 0;
};

}  // namespace qivo
