#include "platform/console/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

HostTerminal::HostTerminal(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_terminal_(input_fd >= 0 && ::isatty(input_fd) == 1),
      output_is_terminal_(output_fd >= 0 && ::isatty(output_fd) == 1) {}

void HostTerminal::EnterRawMode() {
    if (!input_is_terminal_) return;
    if (!saved_valid_) {
        if (::tcgetattr(input_fd_, &saved_) != 0) return;
        saved_valid_ = true;
    }
    termios raw = saved_;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Output processing stays on, so that a line anyone writes to standard
    // error still starts at the left edge.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd_, TCSANOW, &raw) == 0) raw_ = true;
}

void HostTerminal::RestoreMode() {
    if (!raw_) return;
    ::tcsetattr(input_fd_, TCSAFLUSH, &saved_);
    raw_ = false;
}

TerminalSize HostTerminal::Size() const {
    winsize ws{};
    if (output_fd_ >= 0 && ::ioctl(output_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        return TerminalSize{ws.ws_col, ws.ws_row};
    }
    return TerminalSize{};
}

bool HostTerminal::Write(std::string_view bytes) {
    if (output_fd_ < 0 || closed_errno_ != 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(output_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{output_fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        closed_errno_ = n < 0 ? errno : EIO;
        return false;
    }
    return true;
}

HostTerminal::ReadResult HostTerminal::Read(char* buffer, size_t size, int timeout_ms) {
    ReadResult result;
    if (input_fd_ < 0) {
        result.ended = true;
        return result;
    }
    pollfd p{input_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return result;
    if (ready < 0 || (p.revents & POLLNVAL)) {
        result.ended = true;
        result.error = ready < 0 ? errno : EBADF;
        return result;
    }
    const ssize_t n = ::read(input_fd_, buffer, size);
    if (n > 0) {
        result.count = size_t(n);
    } else if (n == 0) {
        result.ended = true;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        result.ended = true;
        result.error = errno;
    }
    return result;
}

void HostTerminal::WaitForInput(bool input_open, int wake_fd, int timeout_ms) {
    pollfd p[2] = {{input_open ? input_fd_ : -1, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    ::poll(p, 2, timeout_ms);
}

int KeyboardInput() {
    struct stat st {};
    if (::isatty(STDIN_FILENO) == 1 || ::fstat(STDIN_FILENO, &st) != 0 || !S_ISCHR(st.st_mode)) return STDIN_FILENO;
    struct sigaction hang_up {};
    if (::sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler == SIG_IGN) return STDIN_FILENO;
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return STDIN_FILENO;
    if (::tcgetpgrp(terminal) != ::getpgrp()) {
        ::close(terminal);
        return STDIN_FILENO;
    }
    return terminal;
}

}  // namespace platform
