/*
 * Builds a SimMachine on a fresh temporary directory. make_root creates a uniquely named directory
 * with mkdtemp before any service exists, the files service lays out cwd, c and data inside it,
 * and the destructor deletes the whole tree. The path helpers and put_file let a test prepare
 * files there directly on the host.
 */
#include "platform/sim/sim_machine.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qivo {

namespace fs = std::filesystem;

namespace {

fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "qivo-sim-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the new directory. A failure
    // throws, so no machine is built without its directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for the simulated machine");
    }
    return pattern;
}

}  // namespace

SimMachine::SimMachine()
    : root_(make_root()),
      files(root_, clock, costs),
      console(clock, costs),
      vga(clock, costs),
      mouse(clock, costs),
      kit(clock, costs) {}

SimMachine::~SimMachine() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, error);
}

fs::path SimMachine::cwd_path(const std::string& name) const {
    // An empty name gives the directory itself.
    return root_ / "cwd" / name;
}

fs::path SimMachine::data_path(const std::string& name) const {
    return root_ / "data" / name;
}

fs::path SimMachine::drive_c_path(const std::string& name) const {
    return root_ / "c" / name;
}

void SimMachine::put_file(const std::string& name, const std::string& bytes) const {
    // trunc replaces any file of that name. Writing on the host costs no virtual time.
    std::ofstream out(cwd_path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SimMachine::put_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    put_file(name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace qivo
