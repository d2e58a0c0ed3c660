// The tests' warden (test_warden.h): reads what a test started and has not
// finished with, until the test's end closes the line; then kills those
// process groups and removes those folders.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "temp_dir.h"

int main() {
    // Out of the test's tree: a test runner that ends a test with all its
    // descendants leaves the warden to finish the work.
    if (::fork() != 0) ::_exit(0);
    ::setsid();

    std::set<pid_t> groups;
    std::set<std::string> folders;
    std::string pending;
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(bytes, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string_view line = std::string_view(pending).substr(0, end);
            const size_t space = line.find(' ');
            const std::string_view what = line.substr(0, space);
            const std::string about(line.substr(space + 1));
            if (what == "group") groups.insert(pid_t(std::atol(about.c_str())));
            if (what == "end") groups.erase(pid_t(std::atol(about.c_str())));
            if (what == "folder") folders.insert(about);
            if (what == "forget") folders.erase(about);
        }
    }
    // The programs first: they may still be writing in the folders.
    for (const pid_t group : groups) ::kill(-group, SIGKILL);
    for (const std::string& folder : folders) RemoveFolder(folder);
    return 0;
}
