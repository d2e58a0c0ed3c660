/*
 * Forks a program with pipes on its standard streams and drives it from one poll loop, which feeds
 * its input, gathers its output, sends a signal when its moment comes and enforces the timeout.
 * Once both output streams have closed, the loop reaps the child without blocking, and its wait
 * status becomes an exit code or a signal number. A timeout or a signal never sent is reported as
 * a test failure, and the result is returned all the same.
 */
#include "run_process.h"

#include "child_command.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "read_file.h"
#include "test_warden.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a program's moment to be signalled, or its end once its streams
// have closed, is looked for.
constexpr int kProbeMs = 10;

std::string Described(const ProcessSpec& launch, const ProcessResult& result) {
    std::string command = launch.program;
    for (const std::string& a : launch.args) command += " " + a;
    return command + "\n--- its standard output:\n" + result.out + "\n--- its standard error:\n" + result.err;
}

// Gives 0 once the deadline has passed, since poll would take a negative number as no timeout, and
// caps long waits to fit an int.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 1 << 30));
}

}  // namespace

bool FileHolds(const std::string& path, const std::string& text) {
    return ReadFile(path).find(text) != std::string::npos;
}

ProcessResult RunProcess(const ProcessSpec& launch) {
    ChildCommand command(launch.program, launch.args, launch.env);

    ProcessResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no pipes for " << launch.program;
        return result;
    }
    const pid_t pid = ForkChild();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals must go too: a program holding in[1] itself would never see its input end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        // As a shell starts it: not with the SIGPIPE this process ignores.
        signal(SIGPIPE, SIG_DFL);
        command.Exec();
        _exit(127);
    }
    // With out[1] or err[1] still open here, reading would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A write to a program that no longer reads then fails instead of killing the test. The
    // setting outlasts this call.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (launch.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }

    const auto deadline = Clock::now() + launch.timeout;
    bool signal_due = launch.signal != 0;
    bool ended = false;
    int status = 0;
    int* readers[2] = {&out[0], &err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    while (!ended) {
        if (signal_due && launch.signal_when && launch.signal_when()) {
            // Never 0 or -1: those would signal the test's group, or everyone.
            const pid_t whom = launch.signal_whom ? launch.signal_whom(pid) : pid;
            if (whom > 0) {
                kill(whom, launch.signal);
                signal_due = false;
            }
        }
        const bool streams_open = out[0] >= 0 || err[0] >= 0;
        // A child that has ended is not noticed while something it started keeps a stream open.
        if (!streams_open) {
            const std::optional<int> reaped = ReapChild(pid, false);
            ended = reaped.has_value();
            status = reaped.value_or(0);
        }
        if (ended) break;
        if (!result.timed_out && MsUntil(deadline) == 0) {
            // With whatever it started: they may hold its streams open.
            KillChildGroup(pid);
            result.timed_out = true;
        }
        // poll skips negative descriptors, so a stream set to -1 drops out.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // Output wakes the wait at once; a moment, an end or a kill still to
        // come is looked for again shortly.
        const bool looking = signal_due || !streams_open || result.timed_out;
        const int ready = poll(fds, 3, looking ? kProbeMs : MsUntil(deadline));
        if (ready < 0 && errno != EINTR) break;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a hang-up without data must reach read, which
            // returns 0 and closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(*readers[i]);
                *readers[i] = -1;
            }
        }
        if (in[1] >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(in[1], launch.input.data() + written, launch.input.size() - written);
            if (n > 0) written += size_t(n);
            // A failed write gives up the rest of the input; closing the pipe tells the program
            // there is no more.
            if (n < 0 || written == launch.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    for (int fd : {in[1], out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    // Reached without a status only when poll failed, so this wait blocks.
    if (!ended) status = ReapChild(pid).value_or(0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

    // Tested first, as a program killed at the timeout may also have its signal still due; one
    // failure is reported, not two.
    if (result.timed_out) {
        ADD_FAILURE() << "still running after " << launch.timeout.count()
                      << " ms, and killed: " << Described(launch, result);
    } else if (signal_due) {
        ADD_FAILURE() << "ended before the moment to send it signal " << launch.signal << ": "
                      << Described(launch, result);
    }
    return result;
}
