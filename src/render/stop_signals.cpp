#include "render/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace render {
namespace {

std::atomic<int> g_stop_signal{0};
int g_wake[2] = {-1, -1};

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
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const std::atomic<int>& StopSignal() { return g_stop_signal; }

int StopWakeDescriptor() { return g_wake[0]; }

void EndBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace render
