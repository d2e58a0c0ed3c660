// Whatever a test started ends with it: at its own end, and when it is
// killed, aborts or crashes on the way.
#include "test_warden.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child_command.h"
#include "process_tree.h"
#include "read_file.h"
#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kProbeMs = 10;

// A descriptor that turns readable once the process ends (this glibc's
// header declares no C++ linkage for its wrapper).
int PidFd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

std::string NameOf(pid_t pid) {
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Whether the process behind `pidfd` ends before the deadline.
bool EndsBy(int pidfd, Clock::time_point deadline) {
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = ::poll(&p, 1, int(std::max<int64_t>(left, 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// The probe's standard output up to its "ready FOLDER" line; the folder.
std::string WaitForReady(int out) {
    std::string text;
    const auto deadline = Clock::now() + kDeadline;
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, kProbeMs) <= 0) continue;
        char bytes[256];
        const ssize_t n = ::read(out, bytes, sizeof bytes);
        if (n <= 0) break;
        text.append(bytes, size_t(n));
    }
    if (!text.starts_with("ready ") || text.find('\n') == std::string::npos) return {};
    return text.substr(6, text.find('\n') - 6);
}

TEST(TestWarden, WhatATestStartedEndsWithItHoweverItEnds) {
    for (const std::string how : {"kill", "abort", "crash"}) {
        SCOPED_TRACE(how);
        int to[2], from[2];
        ASSERT_EQ(::pipe(to), 0);
        ASSERT_EQ(::pipe(from), 0);
        ChildCommand command(PROGRAM_KORVANE_CHILD_PROBE, {}, {});
        const pid_t probe = ForkChild();
        if (probe == 0) {
            ::dup2(to[0], STDIN_FILENO);
            ::dup2(from[1], STDOUT_FILENO);
            for (const int fd : {to[0], to[1], from[0], from[1]}) ::close(fd);
            command.Exec();
            ::_exit(127);
        }
        ::close(to[0]);
        ::close(from[1]);
        const std::string folder = WaitForReady(from[0]);
        ASSERT_NE(folder, "") << "the probe never started all it starts";

        std::multiset<std::string> names;
        std::vector<int> pidfds;
        const std::vector<pid_t> descendants = Descendants(probe);
        for (const pid_t pid : descendants) {
            names.insert(NameOf(pid));
            if (const int fd = PidFd(pid); fd >= 0) pidfds.push_back(fd);
        }
        for (const char* name : {"pulseaudio", "parec", "sh"}) EXPECT_GE(names.count(name), 1u) << name;
        // The program the probe's program started is among them.
        const pid_t started = pid_t(std::stol(ReadFile(fs::path(folder) / "started")));
        EXPECT_NE(std::find(descendants.begin(), descendants.end(), started), descendants.end());

        if (how == "kill") {
            ::kill(probe, SIGKILL);
        } else {
            const std::string line = how + "\n";
            ASSERT_EQ(::write(to[1], line.data(), line.size()), ssize_t(line.size()));
        }
        // Gone, by a signal or (a crash under AddressSanitizer) its report's exit.
        ASSERT_TRUE(ReapChild(probe).has_value());

        const auto deadline = Clock::now() + kDeadline;
        for (const int fd : pidfds) {
            EXPECT_TRUE(EndsBy(fd, deadline));
            ::close(fd);
        }
        while (fs::exists(folder) && Clock::now() < deadline) ::poll(nullptr, 0, kProbeMs);
        EXPECT_FALSE(fs::exists(folder)) << folder;
        ::close(to[1]);
        ::close(from[0]);
    }
}

// A program that ends and leaves another running behind it: that one ends
// with it. This process takes in the orphan, so it can tell when it ends.
TEST(TestWarden, AProgramsLeftoversEndWithIt) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const ProcessResult run =
        RunProcess({.program = "/bin/sh", .args = {"-c", "sleep 1000 >/dev/null 2>&1 & echo $!"}});
    ASSERT_EQ(run.exit_code, 0);
    const pid_t left = pid_t(std::stol(run.out));
    const int pidfd = PidFd(left);
    ASSERT_GE(pidfd, 0);
    EXPECT_TRUE(EndsBy(pidfd, Clock::now() + kDeadline));
    ::close(pidfd);
    int status = 0;
    EXPECT_EQ(::waitpid(left, &status, WNOHANG), left);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
