#include "render/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>

namespace render {
namespace {

std::atomic<int> g_stop_signal{0};
int g_wake[2] = {-1, -1};
// The signals whoever started the run had ignored, and left so.
bool g_left_ignored[NSIG] = {};

void OnStopSignal(int signal) { AskToStop(signal); }

}  // namespace

void AskToStop(int signal) {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, signal);
    // Left unread, so every wait that looks sees it.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

void InstallStopHandlers() {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    // Every signal whose default ends the process, but for the faults of
    // the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
    // SIGSYS), which leave nothing safe to run.
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals) {
        // One ignored by whoever started the run (nohup, a background job)
        // stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            g_left_ignored[signal] = true;
        } else {
            sigaction(signal, &action, nullptr);
        }
    }
}

const std::atomic<int>& StopSignal() { return g_stop_signal; }

int StopWakeDescriptor() { return g_wake[0]; }

void EndBySignal(int signal) {
    // An ignored signal cannot end the process; its status says the same.
    if (!g_left_ignored[signal]) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    std::_Exit(128 + signal);
}

}  // namespace render
