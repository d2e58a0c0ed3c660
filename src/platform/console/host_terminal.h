#pragma once
#include <termios.h>

#include <cstddef>
#include <string_view>

#include "platform/console/frame_renderer.h"

namespace platform {

// The host side of the console (POSIX): the keyboard's file descriptor in
// raw mode while the program runs, the screen's size, and writes that
// notice a terminal that has gone away.
class HostTerminal {
public:
    // -1 for either: none.
    HostTerminal(int input_fd, int output_fd);
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    int input_fd() const { return input_fd_; }
    int output_fd() const { return output_fd_; }
    bool input_is_terminal() const { return input_is_terminal_; }
    bool output_is_terminal() const { return output_is_terminal_; }

    // Keys arrive byte by byte, unechoed, Ctrl+C and Ctrl+Z as bytes. The
    // modes found the first time are kept for RestoreMode; calling it again
    // (after a suspension) sets raw mode anew. Nothing when input is no
    // terminal.
    void EnterRawMode();
    // The modes EnterRawMode found, typed-ahead keys discarded so that they
    // do not reach the shell.
    void RestoreMode();
    bool in_raw_mode() const { return raw_; }
    const termios& saved_mode() const { return saved_; }

    // The output terminal's size; 80x25 when it does not say.
    TerminalSize Size() const;

    // Writes all of `bytes`. False once the output has closed (hang-up,
    // broken pipe); nothing is written after that.
    bool Write(std::string_view bytes);
    bool output_closed() const { return closed_errno_ != 0; }
    int closed_errno() const { return closed_errno_; }

    struct ReadResult {
        size_t count = 0;    // bytes read
        bool ended = false;  // the input is gone for good (end of file, hang-up, bad descriptor)
        int error = 0;       // errno when it ended by an error
    };
    // What the input has, waiting at most `timeout_ms` for something.
    ReadResult Read(char* buffer, size_t size, int timeout_ms);
    // Waits at most `timeout_ms` (-1: for as long as it takes) for input
    // (when the keyboard is open: `input_open`) or for `wake_fd` to become
    // readable; a signal ends the wait early too.
    void WaitForInput(bool input_open, int wake_fd, int timeout_ms);

private:
    int input_fd_;
    int output_fd_;
    bool input_is_terminal_;
    bool output_is_terminal_;
    bool raw_ = false;
    bool saved_valid_ = false;
    termios saved_{};
    int closed_errno_ = 0;
};

// The descriptor the host's keys are read from: standard input, unless it
// was redirected from a device that is no terminal (</dev/null, or closed
// at start) while the process runs in the foreground of a controlling
// terminal: then that terminal, opened anew for the keys, so that they
// work and are never echoed over the page. A background job, or one under
// nohup (a hang-up ignored), leaves the terminal to the shell.
int KeyboardInput();

}  // namespace platform
