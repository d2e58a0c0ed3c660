#include "run_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

std::string BuiltProgram(const std::string& name) {
    const char* dir = std::getenv("KORVANE_BUILD_DIR");
    return std::string(dir != nullptr ? dir : "build") + "/" + name;
}

ProcessResult RunProcess(const ProcessSpec& launch) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> env_strings{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        if (const char* home = std::getenv("HOME")) env_strings.push_back(std::string("HOME=") + home);
        for (const auto& [k, v] : launch.env) env_strings.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = launch.program;
        argv.push_back(program.data());
        std::vector<std::string> args = launch.args;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    size_t written = 0;
    if (launch.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    const auto started = std::chrono::steady_clock::now();
    bool signalled = launch.signal == 0;
    int* readers[2] = {&out[0], &err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    while (out[0] >= 0 || err[0] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        int wait_ms = -1;
        if (!signalled) {
            const auto due = started + std::chrono::milliseconds(launch.signal_after_ms);
            wait_ms = int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count()));
        }
        const int ready = poll(fds, 3, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (!signalled && std::chrono::steady_clock::now() >= started + std::chrono::milliseconds(launch.signal_after_ms)) {
            kill(pid, launch.signal);
            signalled = true;
        }
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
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
            if (n < 0 || written == launch.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
