#pragma once
#include <map>
#include <string>
#include <vector>

// Runs a built executable as a user would, with pipes for its standard
// streams, and collects what it wrote and how it ended.
struct ProcessResult {
    std::string out, err;
    int exit_code = -1;     // when it exited
    int signal = 0;         // when a signal ended it
};

struct ProcessSpec {
    std::string program;                        // a path
    std::vector<std::string> args;
    std::map<std::string, std::string> env;     // added to a minimal environment
    std::string input;                          // written to its standard input, then closed
    std::string cwd;                            // empty: the test's own
    int signal = 0;                             // sent once, `signal_after_ms` after the start
    int signal_after_ms = 0;
};

ProcessResult RunProcess(const ProcessSpec& launch);

// build/<name>, from the KORVANE_BUILD_DIR that CTest sets.
std::string BuiltProgram(const std::string& name);
