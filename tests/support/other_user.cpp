#include "other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "test_warden.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Whether a process runs as `id`, really or in effect.
bool SomeProcessRunsAs(uid_t id) {
    std::error_code ec;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        std::ifstream status(process.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("Uid:")) continue;
            std::istringstream ids(line.substr(4));
            for (uid_t uid; ids >> uid;) {
                if (uid == id) return true;
            }
            break;
        }
    }
    return false;
}

// The upper half of the largest range of ids this process's namespace
// maps, away from the accounts a system gives out from the bottom.
std::pair<uid_t, uid_t> FreeRange() {
    std::ifstream map("/proc/self/uid_map");
    uid_t inside = 0, outside = 0, count = 0, best_start = 0, best_count = 0;
    while (map >> inside >> outside >> count) {
        if (count > best_count) {
            best_start = inside;
            best_count = count;
        }
    }
    return {best_start + best_count - best_count / 2, best_count / 2};
}

// An id of the test's own: its pid in the free range, so no two tests that
// run at once take one, and passed over while anyone has it.
uid_t UnusedId() {
    const auto [start, span] = FreeRange();
    if (span == 0) return 0;
    uid_t id = start + uid_t(::getpid()) % span;
    for (int tries = 0; tries < 16; ++tries, id = start + (id - start + 0x10000) % span) {
        if (::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr && !SomeProcessRunsAs(id)) return id;
    }
    return 0;
}

}  // namespace

OtherUser::OtherUser(const std::vector<std::string>& programs, const std::vector<fs::path>& folders) {
    if (::geteuid() != 0) {
        why_not_ =
            "only root may run a program as another user, and the tests run as uid " + std::to_string(::geteuid());
        return;
    }
    if (!fs::exists(kSetpriv)) {
        why_not_ = std::string(kSetpriv) + " is not installed (util-linux)";
        return;
    }
    id_ = UnusedId();
    if (id_ == 0) {
        why_not_ = "no user id here is free of accounts and processes";
        return;
    }
    fs::permissions(copies_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    for (const std::string& program : programs) {
        fs::copy_file(program, Copy(program), fs::copy_options::overwrite_existing);
        // The sound modules, loaded from lib/korvane beside the program.
        const fs::path modules = fs::path(program).parent_path() / "lib" / "korvane";
        const fs::path modules_copy = copies_.path() / "lib" / "korvane";
        if (fs::exists(modules) && !fs::exists(modules_copy)) {
            fs::create_directories(modules_copy.parent_path());
            fs::copy(modules, modules_copy, fs::copy_options::recursive);
        }
    }
    for (const fs::path& folder : folders) fs::permissions(folder, fs::perms::all);
    std::vector<fs::path> needed = folders;
    for (const std::string& program : programs) needed.emplace_back(Copy(program));
    why_not_ = Reaches(needed);
}

std::vector<std::string> OtherUser::Command() const {
    const std::string id = std::to_string(id_);
    return {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

std::string OtherUser::Copy(const std::string& program) const {
    return (copies_.path() / fs::path(program).filename()).string();
}

bool OtherUser::Become() const {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id_, id_, id_) == 0 && ::setresuid(id_, id_, id_) == 0;
}

// Why this user cannot enter each of `paths` (a folder to work in, or a
// program to run); empty when it can.
std::string OtherUser::Reaches(const std::vector<fs::path>& paths) const {
    std::vector<int> modes;
    for (const fs::path& path : paths) modes.push_back(fs::is_directory(path) ? R_OK | W_OK | X_OK : X_OK);
    // The child reports the path it could not reach, or -1 when it could
    // not become the user, and the errno.
    struct Refusal {
        int path, error;
    };
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
    const pid_t pid = ForkChild();
    if (pid == 0) {
        ::close(report[0]);
        Refusal refusal{-1, 0};
        if (Become()) {
            for (refusal.path = 0; size_t(refusal.path) < paths.size(); ++refusal.path) {
                if (::access(paths[size_t(refusal.path)].c_str(), modes[size_t(refusal.path)]) != 0) break;
            }
        }
        refusal.error = errno;
        if (refusal.path < 0 || size_t(refusal.path) < paths.size()) {
            [[maybe_unused]] const ssize_t n = ::write(report[1], &refusal, sizeof refusal);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    Refusal refusal{};
    const ssize_t got = pid > 0 ? ::read(report[0], &refusal, sizeof refusal) : 0;
    ::close(report[0]);
    if (pid < 0) return std::string("cannot fork: ") + std::strerror(errno);
    ReapChild(pid);
    if (got != ssize_t(sizeof refusal)) return {};
    const std::string user = "uid " + std::to_string(id_);
    if (refusal.path < 0) return "cannot become " + user + ": " + std::strerror(refusal.error);
    return user + " cannot reach " + paths[size_t(refusal.path)].string() + ": " + std::strerror(refusal.error) +
           " (a folder above it is closed to other users)";
}
