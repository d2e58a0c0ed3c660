#pragma once
#include <termios.h>

#include <string_view>

#include "platform/machine/wake_line.h"

namespace platform {

// The host signals the console answers. The handlers only record: every
// signal that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGUSR1, SIGALRM, the real-time signals ...) becomes a break
// request of the runtime, unless the process was started with it ignored;
// SIGWINCH, SIGTSTP and SIGCONT flags the console takes in its next call.
// Crash signals give the terminal back from an alternate stack with bytes
// prepared beforehand, then take their default action. A write to a closed
// output fails with EPIPE, as the handled SIGPIPE lets it. Each handler
// raises `wake`, so a console waiting for a change wakes up.
void InstallConsoleSignals(const WakeLine& wake);
// Puts back the dispositions InstallConsoleSignals found; while the run
// ends by a break, its break signals are ignored instead, so that the
// process ends by the first.
void RemoveConsoleSignals();

bool TakeResizeSignal();
bool TakeSuspendSignal();
bool TakeContinueSignal();

// What a crash handler writes to `output_fd` and which terminal modes it
// sets on `input_fd` (`mode` null: none). Called outside handlers only.
void ArmCrashRestore(int output_fd, std::string_view bytes, int input_fd, const termios* mode);
void DisarmCrashRestore();

// Stops the process as Ctrl+Z does; returns once it is continued (at once
// when job control cannot stop it).
void StopAsCtrlZ();

}  // namespace platform
