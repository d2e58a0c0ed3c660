#pragma once
#include <atomic>

namespace render {

// A break, a termination or any other signal that would end the process
// asks the run to stop: each song in progress ends and takes its
// unfinished file away, then the process ends as the signal asks.

// Installs the handlers of the signals that stop a run.
void InstallStopHandlers();
// The signal that asked for the stop; 0 while none did.
const std::atomic<int>& StopSignal();
// Asks for a stop as `signal` would have, for a fault that means the same:
// a write to a pipe nobody reads any more.
void AskToStop(int signal);
// A descriptor that turns readable once a stop is asked, for a wait on
// other descriptors to wake on.
int StopWakeDescriptor();
// Ends the process by `signal`, its handler put back to the default; by
// exit status 128 + `signal` when it was left ignored.
[[noreturn]] void EndBySignal(int signal);

}  // namespace render
