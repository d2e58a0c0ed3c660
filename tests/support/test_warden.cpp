#include "test_warden.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// The test's end of its line to the warden (warden_main.cpp), which takes
// one line a message: "group PID", "end PID", "folder PATH", "forget PATH".
class Warden {
public:
    Warden() {
        int line[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) Fail("no socket pair");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, line[1], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Nothing else of the test's: an end of a child's pipe held there would never close.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        char* argv[] = {const_cast<char*>(KORVANE_TEST_WARDEN), nullptr};
        char* envp[] = {nullptr};
        pid_t starter = 0;
        const int spawned = ::posix_spawn(&starter, KORVANE_TEST_WARDEN, &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        ::close(line[1]);
        if (spawned != 0) Fail(std::string("cannot start ") + KORVANE_TEST_WARDEN + ": " + std::strerror(spawned));
        // The warden leaves the process that started it at once, for a
        // place outside the test's tree.
        while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
        }
        line_ = line[0];
    }

    void Tell(const char* what, const std::string& about) {
        const std::string message = std::string(what) + " " + about + "\n";
        std::lock_guard lock(mutex_);
        for (size_t done = 0; done < message.size();) {
            // Never SIGPIPE: the test goes on should the warden be gone.
            const ssize_t n = ::send(line_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    }

private:
    [[noreturn]] static void Fail(const std::string& why) { throw std::runtime_error("test warden: " + why); }

    std::mutex mutex_;
    int line_ = -1;  // closed only by the test's end
};

Warden& TheWarden() {
    static Warden warden;
    return warden;
}

}  // namespace

pid_t ForkChild(ChildGroup group) {
    // Started before the fork, so no child starts one of its own.
    Warden& warden = TheWarden();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (group == ChildGroup::kOwnSession) {
            ::setsid();
        } else {
            ::setpgid(0, 0);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test died before the signal was set: nobody would send it.
        if (::getppid() != parent) ::_exit(127);
        return 0;
    }
    if (pid > 0) {
        // Both sides set the group, so it is there whichever runs first.
        if (group == ChildGroup::kOwn) ::setpgid(pid, pid);
        warden.Tell("group", std::to_string(pid));
    }
    return pid;
}

std::optional<int> ReapChild(pid_t child, bool wait) {
    // Looked at first without reaping it: while the child stays unreaped,
    // its pid, and so the number of its group, cannot go to another.
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
    while (::waitid(P_PID, id_t(child), &info, flags) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;
    KillChildGroup(child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    TheWarden().Tell("end", std::to_string(child));
    return status;
}

void KillChildGroup(pid_t child) { ::kill(-child, SIGKILL); }

void WatchFolder(const std::filesystem::path& folder) { TheWarden().Tell("folder", folder.string()); }

void ForgetFolder(const std::filesystem::path& folder) { TheWarden().Tell("forget", folder.string()); }
