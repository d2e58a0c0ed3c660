#include "platform/console/console_signals.h"
#include "platform/runtime/runtime_hooks.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/runtime/runtime.h"

namespace platform {
namespace {

// Every signal whose default action ends the process, besides the crashes:
// each ends the run as a break does, the terminal given back first. The
// real-time signals, which end it too, are added at install.
constexpr std::array kBreakSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                      SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::array kFlagSignals = {SIGWINCH, SIGTSTP, SIGCONT};

std::atomic<bool> g_resized{false};
std::atomic<bool> g_suspend{false};
std::atomic<bool> g_continued{false};
std::atomic<const WakeLine*> g_wake{nullptr};

struct SavedAction {
    int signal = 0;
    struct sigaction action {};
    bool ends_the_run = false;  // a break signal
};
std::array<SavedAction, NSIG> g_saved;  // room for each signal once
size_t g_slots = 0;                     // in use
bool g_installed = false;

// Everything the crash handler touches lies here, ready before any crash.
struct CrashRestore {
    std::atomic<bool> armed{false};
    int output_fd = -1;
    int input_fd = -1;
    bool has_mode = false;
    termios mode{};
    char bytes[96] = {};
    size_t length = 0;
};
CrashRestore g_crash;

// A crash may come from a stack overflow, so its handler runs on a stack of its own.
alignas(16) char g_alternate_stack[64 * 1024];

void Wake() {
    if (const WakeLine* wake = g_wake.load()) wake->Raise();
}

void OnBreak(int signal) {
    const int saved_errno = errno;
    RequestBreak(signal);
    Wake();
    errno = saved_errno;
}

void OnFlag(int signal) {
    const int saved_errno = errno;
    if (signal == SIGWINCH) g_resized.store(true);
    if (signal == SIGTSTP) g_suspend.store(true);
    if (signal == SIGCONT) g_continued.store(true);
    Wake();
    errno = saved_errno;
}

// SA_RESETHAND has put the default action back; raising the signal again
// takes it once this handler returns, so the exit status and core dump
// stay those of the crash.
void OnCrash(int signal) {
    if (g_crash.armed.load()) {
        if (g_crash.length != 0) {
            [[maybe_unused]] const ssize_t n = ::write(g_crash.output_fd, g_crash.bytes, g_crash.length);
        }
        if (g_crash.has_mode) ::tcsetattr(g_crash.input_fd, TCSAFLUSH, &g_crash.mode);
    }
    ::raise(signal);
}

void Install(size_t& slot, int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    g_saved[slot].signal = signal;
    g_saved[slot].ends_the_run = handler == OnBreak;
    ::sigaction(signal, &action, &g_saved[slot].action);
    ++slot;
}

// A break signal the player was started with ignored (nohup, a background
// job) stays ignored.
void InstallBreak(size_t& slot, int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    Install(slot, signal, OnBreak, SA_RESTART);
}

}  // namespace

void InstallConsoleSignals(const WakeLine& wake) {
    if (g_installed) return;
    g_wake.store(&wake);
    stack_t stack{};
    stack.ss_sp = g_alternate_stack;
    stack.ss_size = sizeof g_alternate_stack;
    ::sigaltstack(&stack, nullptr);

    size_t slot = 0;
    for (int s : kBreakSignals) InstallBreak(slot, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) InstallBreak(slot, s);
    for (int s : kFlagSignals) Install(slot, s, OnFlag, SA_RESTART);
    for (int s : kCrashSignals) Install(slot, s, OnCrash, SA_ONSTACK | SA_RESETHAND);
    g_slots = slot;
    g_installed = true;
}

void RemoveConsoleSignals() {
    if (!g_installed) return;
    // A break the run is ending by is the one it ends by: a later signal,
    // meanwhile, changes nothing.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    const bool ending_by_break = BreakRequested();
    for (size_t slot = 0; slot < g_slots; ++slot) {
        const SavedAction& saved = g_saved[slot];
        ::sigaction(saved.signal, ending_by_break && saved.ends_the_run ? &ignored : &saved.action, nullptr);
    }
    g_wake.store(nullptr);
    g_installed = false;
}

bool TakeResizeSignal() { return g_resized.exchange(false); }
bool TakeSuspendSignal() { return g_suspend.exchange(false); }
bool TakeContinueSignal() { return g_continued.exchange(false); }

void ArmCrashRestore(int output_fd, std::string_view bytes, int input_fd, const termios* mode) {
    g_crash.armed.store(false);
    g_crash.output_fd = output_fd;
    g_crash.length = std::min(bytes.size(), sizeof g_crash.bytes);
    std::memcpy(g_crash.bytes, bytes.data(), g_crash.length);
    g_crash.input_fd = input_fd;
    g_crash.has_mode = mode != nullptr;
    if (mode) g_crash.mode = *mode;
    g_crash.armed.store(true);
}

void DisarmCrashRestore() { g_crash.armed.store(false); }

void StopAsCtrlZ() {
    struct sigaction stop {
    }, previous{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, &previous);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &previous, nullptr);
}

}  // namespace platform
