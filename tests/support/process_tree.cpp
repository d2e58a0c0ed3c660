/*
 * Reads /proc once into a map from parent to children, then walks that map breadth first from the
 * root. Processes that start during the scan may be missed.
 */
#include "process_tree.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "read_file.h"

std::vector<pid_t> Descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        // "PID (NAME) STATE PPID ...": the name may hold anything, so it is read from its end.
        pid_t parent = 0;
        // For "12 (a) b) S 7" the scan starts after the last parenthesis, skips the S and stores
        // 7.
        if (std::sscanf(stat.c_str() + name_end + 1, " %*c %d", &parent) != 1) continue;
        children.emplace(parent, pid_t(std::stol(pid)));
    }
    std::vector<pid_t> found = {root};
    // The list is both queue and result; an index stays valid when push_back reallocates it.
    for (size_t i = 0; i < found.size(); ++i) {
        const auto [first, last] = children.equal_range(found[i]);
        for (auto it = first; it != last; ++it) found.push_back(it->second);
    }
    found.erase(found.begin());
    return found;
}
