/*
 * Holds a pseudo-terminal whose non-blocking master stays with the test, which types into it and
 * gathers all output into text_, while the slave goes to programs. Reading happens only inside
 * text() and hung_up().
 */
#include "support/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace qivo::test {

Terminal::Terminal() {
    // O_NOCTTY keeps the test from taking this as its controlling terminal; on failure slave_
    // stays -1.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    // After this the master is made non-blocking, so read_available stops when no output is
    // waiting instead of blocking.
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
}

Terminal::~Terminal() {
    close_slave();
    ::close(master_);
}

void Terminal::close_slave() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

void Terminal::type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t put = ::write(master_, keys.data(), keys.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ADD_FAILURE() << "the terminal took no more keys";
            return;
        }
        keys.remove_prefix(static_cast<size_t>(put));
    }
}

const std::string& Terminal::text() {
    read_available();
    return text_;
}

bool Terminal::hung_up() {
    read_available();
    return hung_up_;
}

void Terminal::read_available() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) {
            text_.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // EIO means no slave descriptor is open any more; the flag then stays set.
        if (got < 0 && errno == EIO) {
            hung_up_ = true;
        }
        return;
    }
}

}  // namespace qivo::test
