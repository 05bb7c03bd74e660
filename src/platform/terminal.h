// Whether the program's standard streams are a terminal: the tools show progress, and the setup
// program asks its question, only to a person.
#pragma once

namespace qivo {

bool stdin_is_terminal();
bool stderr_is_terminal();

}  // namespace qivo
