// The console: keyboard input the way DOS hands it out, and the program's text output.
#pragma once

#include <cstdint>
#include <string_view>

namespace qivo {

class Console {
public:
    virtual ~Console() = default;

    // Is a character waiting? (DOS function 0x0B)
    virtual bool key_waiting() = 0;
    // Reads a character without echo (DOS function 0x08). An extended key arrives as 0,
    // and the next call gives its scan code. Returns 0 when nothing is waiting.
    virtual uint8_t read_key() = 0;

    virtual void write_out(std::string_view text) = 0;  // standard output
    virtual void write_err(std::string_view text) = 0;  // standard error

    // The user asked from outside the program that it end (Ctrl+C or Ctrl+Break, a closing
    // terminal or session). A console that can be asked also hands out Esc once, so that the
    // play loop ends as Esc ends it; a loop that reads no key asks here. Stays true.
    virtual bool break_requested() { return false; }
};

}  // namespace qivo
