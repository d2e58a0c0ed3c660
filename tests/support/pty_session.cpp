#include "pty_session.h"

#include "child_command.h"
#include "test_warden.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace korvane_test {
namespace {

using Clock = std::chrono::steady_clock;

// The modes a login shell's terminal has: line editing, echo, signal keys.
termios CookedMode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON | IUTF8;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD | B38400;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    const cc_t keys[] = {3, 28, 127, 21, 4, 0, 1, 0, 17, 19, 26, 0, 18, 15, 23, 22, 0};
    for (size_t i = 0; i < sizeof keys && i < NCCS; ++i) mode.c_cc[i] = keys[i];
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    return mode;
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

PtySession::PtySession(const PtySpec& launch) : screen_(launch.rows, launch.columns) {
    termios mode = CookedMode();
    winsize size{};
    size.ws_col = static_cast<unsigned short>(launch.columns);
    size.ws_row = static_cast<unsigned short>(launch.rows);
    if (::openpty(&master_, &slave_, nullptr, &mode, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Typing never blocks: while the program is slow to read, its output is taken in.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::tcgetattr(slave_, &before_);

    std::map<std::string, std::string> env = {{"TERM", "xterm-256color"}};
    for (const auto& [k, v] : launch.env) env[k] = v;
    ChildCommand command(launch.program, launch.args, env);

    // A new session with the terminal as its controlling one.
    pid_ = ForkChild(ChildGroup::kOwnSession);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(master_);
        if (::login_tty(::dup(slave_)) != 0) ::_exit(126);
        ::close(slave_);
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
        // Every signal as a login shell leaves it, whatever the test runner
        // ignores or blocks; a signal that dumps core leaves no file behind.
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        command.Exec();
        ::_exit(127);
    }
    running_ = true;
}

PtySession::~PtySession() {
    if (running_) {
        KillChildGroup(pid_);
        Reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

void PtySession::Send(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The program must read before it can take more; meanwhile its output is taken in.
            pollfd p{master_, POLLIN | POLLOUT, 0};
            ::poll(&p, 1, 100);
            if (p.revents & POLLIN) Pump(0);
            continue;
        }
        if (n <= 0) return;
        keys.remove_prefix(size_t(n));
    }
}

void PtySession::Signal(int signal) {
    if (running_) ::kill(pid_, signal);
}

void PtySession::Resize(int columns, int rows) {
    screen_.Resize(rows, columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::HangUp() {
    // With our own slave end closed, closing the master leaves the program's
    // terminal with nobody on the other side: it gets SIGHUP and EIO.
    ::close(slave_);
    slave_ = -1;
    ::close(master_);
    master_ = -1;
}

bool PtySession::Pump(int wait_ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[16384];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, size_t(n));
        screen_.Feed(std::string_view(buffer, size_t(n)));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Our slave end keeps the terminal open, so what is left is read without waiting.
void PtySession::Drain() {
    while (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !Pump(0)) break;
    }
}

bool PtySession::Reap(bool block) {
    if (!running_) return true;
    const std::optional<int> status = ReapChild(pid_, block);
    if (!status) return false;
    running_ = false;
    if (WIFEXITED(*status)) exit_.exit_code = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) exit_.signal = WTERMSIG(*status);
    return true;
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& done, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(screen_)) return true;
        if (MsLeft(deadline) == 0) return false;
        if (!running_ || Reap(false)) {
            // Gone: what it wrote last is all there will be.
            Drain();
            return done(screen_);
        }
        Pump(std::min(MsLeft(deadline), 20));
    }
}

bool PtySession::WaitForText(std::string_view text, Timeout timeout) {
    return WaitFor(
        [text](const VtScreen& screen) {
            for (int row = 1; row <= screen.rows(); ++row) {
                if (screen.RowText(row).find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout);
}

PtySession::Exit PtySession::WaitForExit(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running_ && !Reap(false)) {
        if (MsLeft(deadline) == 0) {
            KillChildGroup(pid_);
            Reap(true);
            exit_.timed_out = true;
            break;
        }
        Pump(std::min(MsLeft(deadline), 20));
    }
    Drain();
    return exit_;
}

termios PtySession::ModeNow() const {
    termios mode{};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &mode);
    return mode;
}

bool SameMode(const termios& a, const termios& b) {
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_lflag != b.c_lflag) return false;
    if ((a.c_cflag & (CSIZE | PARENB)) != (b.c_cflag & (CSIZE | PARENB))) return false;
    for (int key : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VMIN, VTIME}) {
        if (a.c_cc[key] != b.c_cc[key]) return false;
    }
    return true;
}

}  // namespace korvane_test
