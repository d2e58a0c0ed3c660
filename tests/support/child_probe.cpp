// What a test may start, started by a process that then ends as a test may
// end: a sound server and its recorder, busy loops, a temporary folder, and
// a program that has started a program of its own. Once all run it writes
// "ready FOLDER" and reads how to end: "abort", "crash", or nothing at all
// while it waits to be killed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "pulse_server.h"
#include "run_process.h"
#include "temp_dir.h"

int main() {
    PulseServer server;
    server.StartRecording();
    BusyCores busy;
    TempDir dir;
    const std::filesystem::path started = dir.path() / "started";
    ProcessSpec launch{
        .program = "/bin/sh",
        .args = {"-c", "sleep 1000 >/dev/null 2>&1 & echo $! > \"$1\"; exec sleep 1000", "sh", started.string()}};
    // Asked while the program runs; it never holds, and the process ends inside it.
    launch.signal = SIGTERM;
    launch.signal_when = [&] {
        std::error_code ec;
        if (std::filesystem::file_size(started, ec) == 0 || ec) return false;
        std::printf("ready %s\n", dir.path().c_str());
        std::fflush(stdout);
        std::string how;
        std::getline(std::cin, how);
        if (how == "abort") std::abort();
        if (how == "crash") std::raise(SIGSEGV);
        for (;;) ::pause();
    };
    RunProcess(launch);
    return 1;
}
