#include "support/programs.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/test_paths.h"

namespace qivo::test {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qivo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const fs::path& scratch, const fs::path& cwd,
                       const std::vector<std::string>& environment) {
    std::string command = "cd " + quoted((cwd.empty() ? scratch : cwd).string()) + " && env";
    for (const std::string& entry : environment) {
        command += " " + quoted(entry);
    }
    command += " " + quoted((binary_dir() / program).string());
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    const fs::path out = scratch / ".stdout";
    const fs::path err = scratch / ".stderr";
    command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace qivo::test
