// Files and processes on a POSIX system, reached by DOS names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host/dos_names.h"

namespace qivo {

class PosixFiles : public Files {
public:
    // `program_dir` is where the command interpreter looks first for a program to run;
    // `data_dirs` are where the player's own files are looked for after the current directory,
    // in order.
    PosixFiles(DosNames names, std::filesystem::path program_dir,
               const std::vector<std::filesystem::path>& data_dirs = {});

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
    std::string last_error() const override { return last_error_; }

    const DosNames& names() const { return names_; }

protected:
    void set_last_error(std::string reason) { last_error_ = std::move(reason); }

private:
    void take_errno();
    // A descriptor of a regular file opened with `flags`, or -1 with last_error_ set.
    int open_file(std::string_view name, int flags);
    std::filesystem::path find_program(const std::string& name) const;
    // A child running `program`, which ends when the player does; -1 when it cannot be run.
    pid_t start_child(const char* program, char* const argv[]);
    // Its wait status once it has ended, or -1.
    int wait_for_child(pid_t pid);

    // How often the wait for a child looks at its end and at a break signal.
    static constexpr long CHILD_POLL_NANOS = 10'000'000;

    DosNames names_;
    std::filesystem::path program_dir_;
    std::vector<std::filesystem::path> data_dirs_;
    std::string last_error_;
};

}  // namespace qivo
