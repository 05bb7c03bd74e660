// Fuzz target: a play list file read as the player reads it. A list that is read gives at most
// twenty names, each a non-empty word without blanks that is not a comment; one that is refused
// says why with one of the play list's own errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error_record.h"
#include "fuzz_failure.h"
#include "movie/play_list.h"
#include "platform/sim/sim_machine.h"
#include "platform/stream_console.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    qivo::fuzz::fail("fuzz_play_list", what);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qivo;
    // One machine for every input: reading a list changes nothing on it but the file.
    static SimMachine sim;
    sim.put_file("SHOW.LST", std::vector<uint8_t>(data, data + size));

    // Nothing kept: a shared console would gather the lines of millions of runs.
    StreamConsole console(nullptr, nullptr);
    ErrorRecord errors(console);
    PlayList list(sim.files, errors);
    const bool read = list.read_play_list("SHOW.LST");
    list.close_play_list();
    if (sim.files.open_files() != 0) {
        fail("the list file was left open");
    }
    if (!read) {
        const ErrorCode code = errors.code();
        if (code != ERR_LIST_READ && code != ERR_LIST_OVERFLOW) {
            fail("refused without a play list error");
        }
        if (code == ERR_LIST_READ && size <= PLAY_LIST_TEXT_BYTES) {
            fail("a list that fits was refused as unreadable");
        }
        return 0;
    }
    if (!errors.ok() || size > PLAY_LIST_TEXT_BYTES) {
        fail("a list was read past an error");
    }
    if (list.list_last() < -1 || list.list_last() >= PLAY_LIST_NAMES) {
        fail("list_last out of range");
    }
    for (int i = 0; i <= list.list_last(); ++i) {
        const char* name = list.play_list_entry(i);
        if (name == nullptr) {
            fail("an entry within list_last has no name");
        }
        const size_t length = std::strlen(name);
        if (length == 0 || length > size || name[0] == '#') {
            fail("an entry is empty, a comment or longer than the file");
        }
        for (size_t k = 0; k < length; ++k) {
            if (is_blank(name[k])) {
                fail("an entry holds a blank");
            }
        }
    }
    if (list.play_list_entry(list.list_last() + 1) != nullptr) {
        fail("an entry past list_last has a name");
    }
    return 0;
}
