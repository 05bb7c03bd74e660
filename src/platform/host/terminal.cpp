/*
 * Tells whether standard input and standard error are terminals, through isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace qivo {

bool stdin_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace qivo
