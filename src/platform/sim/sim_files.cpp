/*
 * Keeps the simulated machine's files in a directory tree on the host and charges virtual time for
 * each operation: a fixed cost per call, then either a cost per byte or, when drive_rate is set,
 * the wait for a modelled drive. Each file opened for reading gets a Stream entry that read and
 * seek move along. catch_up credits the bytes read ahead since the last call, and wait_for moves
 * the clock on until the bytes asked for are off the disc. FileFaults, set by tests, make opens,
 * creates, reads and writes fail or come back short.
 */
#include "platform/sim/sim_files.h"

#include <algorithm>
#include <cctype>

namespace qivo {

namespace fs = std::filesystem;

namespace {

// create_directories leaves existing directories alone. Drive C maps to root/c, and names without
// a drive map to root/cwd.
DosNames sim_names(const fs::path& root) {
    fs::create_directories(root / "cwd");
    fs::create_directories(root / "c");
    fs::create_directories(root / "data");
    return DosNames({{'C', root / "c"}}, root / "cwd");
}

}  // namespace

// sim_names runs inside the base-class initializer, so the directories exist before PosixFiles is
// built.
SimFiles::SimFiles(const fs::path& root, SimClock& clock, const SimCosts& costs)
    : PosixFiles(sim_names(root), fs::path(), {root / "data"}), clock_(clock), costs_(costs) {}

// Compares only the last part of the DOS name, after the final backslash, slash or colon, ignoring
// case and requiring equal length. So a fault of "movie.dat" matches "C:\FILMS\MOVIE.DAT". An
// empty fault name matches nothing, so an unset fault never fires.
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
    // The call's time is already spent, so a failing open still costs file_call.
    if (matches(faults_.fail_open, name)) {
        set_last_error("simulated open failure");
        return NO_FILE;
    }
    const FileHandle file = PosixFiles::open_read(name);
    open_count_ += file != NO_FILE ? 1 : 0;
    if (file != NO_FILE) {
        // A new stream has nothing read ahead and its drive clock at the time of opening, so the
        // cache starts filling from byte 0 from then on.
        streams_[file] = Stream{0, 0, clock_.now()};
    }
    return file;
}

FileHandle SimFiles::create(std::string_view name) {
    clock_.advance(costs_.file_call);
    if (matches(faults_.fail_create, name)) {
        set_last_error("simulated create failure");
        return NO_FILE;
    }
    // Created files get no Stream, so their reads are charged per byte, not by the drive model.
    const FileHandle file = PosixFiles::create(name);
    open_count_ += file != NO_FILE ? 1 : 0;
    return file;
}

void SimFiles::close(FileHandle file) {
    clock_.advance(costs_.file_call);
    if (file != NO_FILE) {
        --open_count_;
        // Dropping the Stream means a handle number reused by a later open starts with fresh drive
        // state.
        streams_.erase(file);
    }
    PosixFiles::close(file);
}

int32_t SimFiles::read(FileHandle file, void* buffer, uint32_t count) {
    clock_.advance(costs_.file_call);
    if (faults_.fail_reads) {
        set_last_error("simulated read failure");
        return -1;
    }
    // A non-negative budget caps this read: with 100 bytes left, a request for 4096 asks the base
    // for only 100.
    if (faults_.read_budget >= 0) {
        count = static_cast<uint32_t>(std::min<int64_t>(count, faults_.read_budget));
    }
    const auto stream = streams_.find(file);
    // The drive model applies only with a nonzero drive_rate and a file opened through open_read.
    const bool drive = costs_.drive_rate != 0 && stream != streams_.end();
    const int32_t got = PosixFiles::read(file, buffer, count);
    if (got > 0 && drive) {
        // The clock waits until the disc has delivered up to the end of what was got. The position
        // then moves on by got, which may be less than count at the end of the file.
        wait_for(stream->second, stream->second.position + got);
        stream->second.position += got;
    } else if (got > 0) {
        // At 2 ns a byte, a 4096-byte read costs 8192 ns on top of file_call.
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
    // A negative result from the base leaves the stream as it was.
    const int64_t position = PosixFiles::seek(file, offset, from);
    const auto found = streams_.find(file);
    if (position >= 0 && found != streams_.end()) {
        Stream& stream = found->second;
        // Read-ahead is brought up to now before the test, so bytes that arrived since the last
        // call count as cached.
        catch_up(stream);
        // A seek backwards, or forward past what has streamed, leaves the cache. A seek within
        // [position, streamed] keeps it, so skipping over cached bytes costs no drive time.
        if (position < stream.position || position > stream.streamed) {
            stream.streamed = position;  // outside the cache: the drive starts reading there
        }
        stream.position = position;
    }
    return position;
}

// Credits the bytes the drive has read since stream.when, up to drive_cache bytes past the read
// position. At 150000 bytes/s, 1 ms since when gives 150 bytes: streamed moves on by 150 and when
// by exactly 1 ms.
void SimFiles::catch_up(Stream& stream) {
    const Nanos now = clock_.now();
    const int64_t limit = stream.position + costs_.drive_cache;
    // With no drive model, a full cache, or no time gone by, nothing is credited. `when` is still
    // raised to now, so a full cache gains no bytes for the time it sat full.
    if (costs_.drive_rate == 0 || stream.streamed >= limit || now <= stream.when) {
        stream.when = std::max(stream.when, now);
        return;
    }
    const uint64_t came = (now - stream.when) * costs_.drive_rate / NANOS_PER_SECOND;
    if (stream.streamed + static_cast<int64_t>(came) >= limit) {
        stream.streamed = limit;  // the cache is full: the drive stops until it is read
        stream.when = now;
        return;
    }
    // Keep the part of a byte that is still on its way, so that frequent calls lose no time.
    stream.streamed += static_cast<int64_t>(came);
    // `when` moves only by the whole bytes' worth of time. At 150000 bytes/s, 10000 ns gives 1
    // byte, and when moves 6666 ns, leaving 3334 ns toward the next byte.
    stream.when += came * NANOS_PER_SECOND / costs_.drive_rate;
}

// Makes the clock wait until byte `end` is off the disc. At 150000 bytes/s with 300 bytes missing,
// done is stream.when + 2000000 ns. A clock already past done does not go back.
void SimFiles::wait_for(Stream& stream, int64_t end) {
    catch_up(stream);
    if (stream.streamed < end) {
        // Count the waiting in whole bytes off the disc, so that many small reads add up to
        // the time of one large one.
        const auto missing = static_cast<uint64_t>(end - stream.streamed);
        const Nanos start = stream.when;
        const Nanos done =
            start + (missing * NANOS_PER_SECOND + costs_.drive_rate - 1) / costs_.drive_rate;
        clock_.advance_to(std::max(done, clock_.now()));
        stream.streamed = end;
        // The drive resumes reading ahead from done, not from the later clock time.
        stream.when = done;
    }
}

int SimFiles::run_command(std::string_view command_line) {
    clock_.advance(costs_.file_call);
    // Every command line is recorded, even without a handler, so tests can see what was attempted;
    // without a handler the result is -1 with a last error.
    commands_run_.emplace_back(command_line);
    if (!command_handler) {
        set_last_error("no command interpreter on the simulated machine");
        return -1;
    }
    return command_handler(command_line);
}

}  // namespace qivo
