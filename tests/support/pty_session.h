#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_screen.h"

namespace korvane_test {

// Runs a program on a pseudo-terminal as a user at a terminal would: what it
// draws goes into a VtScreen, keys and signals go the other way.
//
//   PtySession run({.program = PROGRAM_KORVANE, .args = {"SONG.CMF"}});
//   run.WaitForText("Playing", 5s);
//   run.Send("\x1b");
//   const PtySession::Exit exit = run.WaitForExit(5s);
//   EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));
struct PtySpec {
    std::string program;  // a path
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to PATH, LANG=C.UTF-8, HOME and TERM=xterm-256color
    std::string cwd;                         // empty: the test's own
    int columns = 80;
    int rows = 25;
};

class PtySession {
public:
    using Timeout = std::chrono::milliseconds;

    // Starts the program with the terminal in the usual cooked modes.
    explicit PtySession(const PtySpec& launch);
    // Kills the program if it still runs.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types `keys` (bytes as the terminal sends them).
    void Send(std::string_view keys);
    // Sends `signal` to the program.
    void Signal(int signal);
    // Gives the terminal a new size; the kernel tells the program (SIGWINCH).
    void Resize(int columns, int rows);
    // Hangs the terminal up, as closing its window does.
    void HangUp();

    // Takes in output until `done` holds for the screen, the program exits
    // or `timeout` passes; whether `done` held.
    bool WaitFor(const std::function<bool(const VtScreen&)>& done, Timeout timeout);
    // WaitFor the UTF-8 `text` on any row.
    bool WaitForText(std::string_view text, Timeout timeout);

    struct Exit {
        int exit_code = -1;      // when it exited
        int signal = 0;          // when a signal ended it
        bool timed_out = false;  // it was still running at the timeout, and was killed
    };
    // Takes in output until the program ends (killing it after `timeout`),
    // then what it wrote last.
    Exit WaitForExit(Timeout timeout);

    const VtScreen& screen() const { return screen_; }
    // Every byte the program wrote so far.
    const std::string& output() const { return output_; }
    // The terminal's modes before the program started, and now.
    const termios& mode_before() const { return before_; }
    termios ModeNow() const;

private:
    // Reads what is there, waiting at most `wait_ms`; false at end of output.
    bool Pump(int wait_ms);
    void Drain();
    bool Reap(bool block);

    int master_ = -1;
    int slave_ = -1;  // held open, so the terminal outlives the program
    pid_t pid_ = -1;
    bool running_ = false;
    Exit exit_;
    termios before_{};
    VtScreen screen_;
    std::string output_;
};

// Whether two sets of terminal modes agree in the flags and keys a program
// changes for raw input.
bool SameMode(const termios& a, const termios& b);

}  // namespace korvane_test
