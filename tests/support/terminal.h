// A pseudo-terminal for tests of programs that ask the user: the test holds the master side,
// reads what the programs show and types their answers.
#pragma once

#include <string>
#include <string_view>

namespace qivo::test {

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The side the programs are given as their standard input and output.
    int slave() const { return slave_; }
    // Once the programs have it: from then on only they hold the slave side.
    void close_slave();

    // Keys typed at the terminal, as a user would ("C:\\PICS\n").
    void type(std::string_view keys);

    // What the programs wrote so far, with the terminal's echo of what was typed.
    const std::string& text();
    // True once no program holds the terminal any more: all that asked at it have ended.
    bool hung_up();

private:
    void read_available();

    int master_ = -1;
    int slave_ = -1;
    std::string text_;
    bool hung_up_ = false;
};

}  // namespace qivo::test
