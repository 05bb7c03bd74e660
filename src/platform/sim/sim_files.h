// Files of the simulated machine: a fresh directory on the real file system, drive C inside it
// and a directory where the player's own files are kept, with faults that tests switch on and
// reads that cost virtual time.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/posix_files.h"
#include "platform/sim/sim_costs.h"

namespace qivo {

struct FileFaults {
    std::string fail_open;      // a file name (any case) whose opening fails
    std::string fail_create;    // a file name whose creation fails
    int64_t read_budget = -1;   // bytes that reads may still deliver, then reads come back short
    bool fail_reads = false;    // every read fails
    int64_t write_budget = -1;  // bytes that writes may still put, then writes come back short
};

class SimFiles : public PosixFiles {
public:
    // The current directory is `root`/cwd, drive C is `root`/c.
    SimFiles(const std::filesystem::path& root, SimClock& clock, const SimCosts& costs);

    FileHandle open_read(std::string_view name) override;
    FileHandle create(std::string_view name) override;
    int32_t read(FileHandle file, void* buffer, uint32_t count) override;
    int32_t write(FileHandle file, const void* buffer, uint32_t count) override;
    int64_t seek(FileHandle file, int64_t offset, SeekFrom from) override;
    int run_command(std::string_view command_line) override;

    FileFaults& faults() { return faults_; }
    // The simulated command interpreter; without one, commands cannot be run.
    std::function<int(std::string_view)> command_handler;
    const std::vector<std::string>& commands_run() const { return commands_run_; }
    int open_files() const { return open_count_; }
    void close(FileHandle file) override;

private:
    bool matches(const std::string& fault_name, std::string_view dos_name) const;

    // Where the drive stands for one open file: the byte the next read starts at, and how far
    // the disc has been read at the time `when`.
    struct Stream {
        int64_t position = 0;
        int64_t streamed = 0;
        Nanos when = 0;
    };
    void catch_up(Stream& stream);
    void wait_for(Stream& stream, int64_t end);

    SimClock& clock_;
    const SimCosts& costs_;
    FileFaults faults_;
    std::vector<std::string> commands_run_;
    int open_count_ = 0;
    std::map<FileHandle, Stream> streams_;
};

}  // namespace qivo
