// Ending the player from outside: Ctrl+C at the terminal (SIGINT), the terminal going away
// (SIGHUP) and a request to terminate (SIGTERM) end the run in order, as Esc does, where the
// signal's own action would cut it off with the sound device open and no closing line.
//
// The handler only notes the signal. The console turns it into Esc for the play loop, loops that
// read no key (the speed test) ask break_requested, and the wait for the setup program hands the
// signal on to it. A second such signal ends the program at once, as without the handler.
#pragma once

namespace qivo {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, once, at the program's start.
void catch_break_signals();

// The first of those signals that came, or 0 while none has.
int break_signal();

}  // namespace qivo
