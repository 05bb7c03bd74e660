// Threads of the host's own (the sound kit's timer, SDL's audio thread) are started with the
// process's asynchronous signals blocked, so that a signal always lands on the foreground: there
// it ends the sleep of a poll at once (break_signals.h) and its handler runs beside the loop
// that answers it.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace qivo {

// While it lives, the calling thread holds off every signal but those a fault raises; threads
// it starts meanwhile keep that mask for good.
class AsyncSignalsBlocked {
public:
    AsyncSignalsBlocked() {
        sigset_t blocked;
        sigfillset(&blocked);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
            sigdelset(&blocked, fault);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

    // The thread's mask from before.
    const sigset_t& before() const { return saved_; }

private:
    sigset_t saved_{};
};

}  // namespace qivo
