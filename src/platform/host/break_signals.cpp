#include "platform/host/break_signals.h"

#include <signal.h>

#include <atomic>

namespace qivo {

namespace {

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read by the foreground; lock-free, so safe in a handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_break_signal(int number) {
    int none = 0;
    if (caught.compare_exchange_strong(none, number)) {
        return;
    }
    // The second: the signal's own action, at once. It is blocked while this handler runs and
    // is delivered as it returns.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

void catch_break_signals() {
    struct sigaction action {};
    action.sa_handler = on_break_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : BREAK_SIGNALS) {
        sigaddset(&action.sa_mask, number);  // one handler at a time sees `caught`
    }
    // Interrupted system calls start again: the calls that wait (the setup program's end)
    // look at break_signal() on their own schedule.
    action.sa_flags = SA_RESTART;
    for (const int number : BREAK_SIGNALS) {
        struct sigaction before {};
        // A signal that the program was started to ignore (nohup) stays ignored.
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
}

int break_signal() {
    return caught.load();
}

}  // namespace qivo
