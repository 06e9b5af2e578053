#include "interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t caught = 0;

void onSignal(int sig) {
    if (!caught) caught = sig;
}

}  // namespace

void installStopHandlers() {
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Restarted calls keep the graphics and music libraries' threads
        // undisturbed; our own waits time out and look at the flag.
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

int stopSignal() { return caught; }
