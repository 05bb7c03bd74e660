// A console that keeps nothing: the fuzz targets that share one machine across inputs would
// otherwise gather every error line of millions of runs in its console.
#pragma once

#include "platform/console.h"

namespace qivo::fuzz {

class QuietConsole : public Console {
public:
    bool key_waiting() override { return false; }
    uint8_t read_key() override { return 0; }
    void write_out(std::string_view) override {}
    void write_err(std::string_view) override {}
};

}  // namespace qivo::fuzz
