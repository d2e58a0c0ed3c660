#pragma once
#include <cstdint>
#include <functional>
#include <string>

// What the platform asks of the language runtime, beside the services the
// program calls (runtime.h): its own clean-up at exit, how the process ends,
// and break requests.
namespace platform {

// The platform's own clean-up (terminal, audio), run after the exit procedures.
void AddShutdownHook(std::function<void()> hook);

// How the process ends once the exit procedures and the shutdown hooks have
// run (Halt, a fatal error, a keyboard break): std::_Exit(code) unless the
// host sets another end for the current PC. A test that runs the program in
// process throws from it to get the exit code back; an end that returns is
// followed by std::_Exit all the same.
void SetProcessEnd(std::function<void(int code)> end);

// Where the fatal error exit writes its line ("Runtime error N at PLACE."):
// standard output, unless the host sets another place for the current PC
// (a host tool that reports each song on a line of its own says why the
// song failed there instead).
void SetRunErrorOutput(std::function<void(const std::string& line)> write);

// A break request (Ctrl+C, SIGINT, SIGTERM, SIGHUP). Safe to call from a
// signal handler: it only records the request. `signal` 0 is the keyboard.
void RequestBreak(int signal);
// The host refused the run's output (a full disk, an I/O error): the run
// ends as a break does, but with exit status 1. Recorded as a break is, and
// the first request of either kind is the one acted on.
void RequestOutputFailureEnd();
// Whether a break was requested and the run has not ended yet: while the
// exit sequence runs (its hooks cut the chip's ringing out on it).
bool BreakRequested();
// Ends the run if a break was requested: exit procedures, then exit status
// 130 for the keyboard and SIGINT, 1 for an output the host refused, or the
// signal raised again. The first break is the one acted on, and one that
// comes while the run ends another way (Halt, the fatal error exit: the
// chip ringing out after the music) ends it as the break asks.
void CheckBreak();

}  // namespace platform
