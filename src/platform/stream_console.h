// A console without a keyboard: the text goes to two streams, and no key is ever waiting. The
// programs that run without a window (the setup program, the movie tools, the benchmarks and the
// fuzz targets) speak through it; a null stream drops what is written to it.
#pragma once

#include <ostream>
#include <string_view>

#include "platform/console.h"

namespace qivo {

class StreamConsole : public Console {
public:
    StreamConsole(std::ostream* out, std::ostream* err) : out_(out), err_(err) {}

    bool key_waiting() override { return false; }
    uint8_t read_key() override { return 0; }
    void write_out(std::string_view text) override { write(out_, text); }
    void write_err(std::string_view text) override { write(err_, text); }

private:
    static void write(std::ostream* stream, std::string_view text) {
        if (stream != nullptr) {
            stream->write(text.data(), static_cast<std::streamsize>(text.size()));
            stream->flush();
        }
    }

    std::ostream* out_;
    std::ostream* err_;
};

}  // namespace qivo
