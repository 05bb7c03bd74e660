#include "platform/sim/sim_files.h"

#include <algorithm>
#include <cctype>

namespace qivo {

namespace fs = std::filesystem;

namespace {

DosNames sim_names(const fs::path& root) {
    fs::create_directories(root / "cwd");
    fs::create_directories(root / "c");
    return DosNames({{'C', root / "c"}}, root / "cwd");
}

}  // namespace

SimFiles::SimFiles(const fs::path& root, SimClock& clock, const SimCosts& costs)
    : PosixFiles(sim_names(root), fs::path()), clock_(clock), costs_(costs) {}

bool SimFiles::matches(const std::string& fault_name, std::string_view dos_name) const {
    if (fault_name.empty()) {
        return false;
    }
    const size_t cut = dos_name.find_last_of("\\/:");
    const std::string_view last =
        cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1);
    return std::equal(last.begin(), last.end(), fault_name.begin(), fault_name.end(),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                      });
}

FileHandle SimFiles::open_read(std::string_view name) {
    clock_.advance(costs_.file_call);
    if (matches(faults_.fail_open, name)) {
        set_last_error("simulated open failure");
        return NO_FILE;
    }
    const FileHandle file = PosixFiles::open_read(name);
    open_count_ += file != NO_FILE ? 1 : 0;
    return file;
}

FileHandle SimFiles::create(std::string_view name) {
    clock_.advance(costs_.file_call);
    if (matches(faults_.fail_create, name)) {
        set_last_error("simulated create failure");
        return NO_FILE;
    }
    const FileHandle file = PosixFiles::create(name);
    open_count_ += file != NO_FILE ? 1 : 0;
    return file;
}

void SimFiles::close(FileHandle file) {
    clock_.advance(costs_.file_call);
    if (file != NO_FILE) {
        --open_count_;
    }
    PosixFiles::close(file);
}

int32_t SimFiles::read(FileHandle file, void* buffer, uint32_t count) {
    clock_.advance(costs_.file_call);
    if (faults_.fail_reads) {
        set_last_error("simulated read failure");
        return -1;
    }
    if (faults_.read_budget >= 0) {
        count = static_cast<uint32_t>(std::min<int64_t>(count, faults_.read_budget));
    }
    const int32_t got = PosixFiles::read(file, buffer, count);
    if (got > 0) {
        clock_.advance(costs_.file_byte_read * static_cast<Nanos>(got));
        if (faults_.read_budget >= 0) {
            faults_.read_budget -= got;
        }
    }
    return got;
}

int32_t SimFiles::write(FileHandle file, const void* buffer, uint32_t count) {
    clock_.advance(costs_.file_call);
    if (faults_.write_budget >= 0) {
        count = static_cast<uint32_t>(std::min<int64_t>(count, faults_.write_budget));
    }
    const int32_t put = PosixFiles::write(file, buffer, count);
    if (put > 0) {
        clock_.advance(costs_.file_byte_written * static_cast<Nanos>(put));
        if (faults_.write_budget >= 0) {
            faults_.write_budget -= put;
        }
    }
    return put;
}

int64_t SimFiles::seek(FileHandle file, int64_t offset, SeekFrom from) {
    clock_.advance(costs_.file_call);
    return PosixFiles::seek(file, offset, from);
}

int SimFiles::run_command(std::string_view command_line) {
    clock_.advance(costs_.file_call);
    commands_run_.emplace_back(command_line);
    if (!command_handler) {
        set_last_error("no command interpreter on the simulated machine");
        return -1;
    }
    return command_handler(command_line);
}

}  // namespace qivo
