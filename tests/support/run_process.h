#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Runs a built executable as a user would, with pipes for its standard
// streams, and collects what it wrote and how it ended.
//
//   ProcessSpec launch{.program = PROGRAM_KORVANE_RENDER, .args = {"long.cmf"}};
//   launch.signal = SIGINT;
//   launch.signal_when = [&] { return std::filesystem::exists(dir / "long.wav.part"); };
//   const ProcessResult run = RunProcess(launch);
struct ProcessResult {
    std::string out, err;
    int exit_code = -1;      // when it exited
    int signal = 0;          // when a signal ended it
    bool timed_out = false;  // it was still running at the timeout, and was killed
};

// Every member has its default, so a designated initializer may name any few.
struct ProcessSpec {
    std::string program{};  // a path
    std::vector<std::string> args{};
    std::map<std::string, std::string> env{};  // added to a minimal environment
    std::string input{};                       // written to its standard input, then closed
    std::string cwd{};                         // empty: the test's own
    // Sent once, as soon as `signal_when` holds: it is asked again every few
    // milliseconds while the program runs. A program that ends before then
    // fails the test.
    int signal = 0;
    std::function<bool()> signal_when{};
    // Whom the signal goes to, given the program's pid: the program itself
    // unless this names another process (one the program started; 0 while
    // there is none yet, and it is asked again).
    std::function<pid_t(pid_t program)> signal_whom{};
    // A program still running after this long is killed, and the test fails
    // with what it had written.
    std::chrono::milliseconds timeout = std::chrono::minutes(2);
};

ProcessResult RunProcess(const ProcessSpec& launch);

// Whether the file at `path` holds `text` yet (a log a program writes as it runs).
bool FileHolds(const std::string& path, const std::string& text);
