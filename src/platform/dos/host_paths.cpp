#include "platform/dos/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/up_case.h"
#include "platform/host_text/printable.h"

namespace platform {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpCase(x) == UpCase(y); });
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// The entry of `dir` called `name`, exactly or else without regard to case.
std::string MatchEntry(const std::string& dir, const std::string& name) {
    const std::string exact = Join(dir, name);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return exact;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return exact;
    std::vector<std::string> matches;
    while (dirent* e = readdir(d)) {
        if (SameIgnoringCase(e->d_name, name)) matches.emplace_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return exact;
    // Several spellings of one name: take the same one every time.
    return Join(dir, *std::min_element(matches.begin(), matches.end()));
}

bool ValidComponent(std::string_view c) { return std::none_of(c.begin(), c.end(), DosRefusesInName); }

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// 0 when `path` is a directory; else why not, as an errno.
int NotADirectory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

HostFileSystem::HostFileSystem(std::map<char, std::string> extra_drives) {
    for (auto& [letter, root] : extra_drives) extra_drives_[UpCase(letter)] = root;
}

std::string HostFileSystem::DeviceName(std::string_view component) {
    std::string base(component.substr(0, component.find('.')));
    std::transform(base.begin(), base.end(), base.begin(), UpCase);
    static const char* const kDevices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                           "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    const bool device = std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return base == d; });
    return device ? base : std::string();
}

HostPath HostFileSystem::Resolve(std::string_view name) const {
    HostPath out;
    if (name.empty()) {
        out.error = kFileNotFound;
        return out;
    }
    char letter = 'C';
    if (name.size() >= 2 && name[1] == ':') {
        letter = UpCase(name[0]);
        name.remove_prefix(2);
    }
    std::string root, current;
    if (letter == 'C') {
        root = "/";
        char cwd[4096];
        current = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    } else if (auto it = extra_drives_.find(letter); it != extra_drives_.end()) {
        root = it->second.empty() ? "/" : it->second;
        current = root;
    } else {
        out.error = kInvalidDrive;
        return out;
    }
    out.drive = uint8_t(letter - 'A');

    const bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    if (absolute) name.remove_prefix(1);
    std::vector<std::string> parts = SplitComponents(name);

    // Lexical walk: "." stays, ".." climbs but never above the drive's root.
    std::string dir = absolute ? root : current;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (!ValidComponent(part)) {
            out.error = last ? kFileNotFound : kPathNotFound;
            return out;
        }
        if (last) {
            if (part.empty() || part == "." || part == "..") {
                out.error = kFileNotFound;
                return out;
            }
            if (std::string device = DeviceName(part); !device.empty()) {
                out.dos_device = true;
                out.path = device;
                return out;
            }
            out.path = MatchEntry(dir, part);
            return out;
        }
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (dir.size() > root.size()) dir = dir.substr(0, std::max<size_t>(dir.rfind('/'), 1));
            continue;
        }
        dir = MatchEntry(dir, part);
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            out.error = kPathNotFound;
            return out;
        }
    }
    out.error = kFileNotFound;
    return out;
}

bool SameHostFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool a_exists = stat(a.c_str(), &sa) == 0;
    const bool b_exists = stat(b.c_str(), &sb) == 0;
    if (a_exists || b_exists) return a_exists && b_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const std::filesystem::path pa(a), pb(b);
    if (!pa.has_filename() || !SameIgnoringCase(pa.filename().native(), pb.filename().native())) return false;
    const auto directory = [](const std::filesystem::path& p) { return p.has_parent_path() ? p.parent_path() : "."; };
    return stat(directory(pa).c_str(), &sa) == 0 && stat(directory(pb).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::map<char, std::string> DriveMappings(const std::vector<std::string>& environment,
                                          std::vector<std::string>& notices) {
    static constexpr std::string_view kPrefix = "KORVANE_DRIVE_";
    std::map<char, std::string> drives;
    for (const std::string_view entry : environment) {
        const size_t equals = entry.find('=');
        if (!entry.starts_with(kPrefix) || equals == std::string_view::npos || equals + 1 == entry.size()) continue;
        const std::string_view name = entry.substr(kPrefix.size(), equals - kPrefix.size());
        const std::string dir(entry.substr(equals + 1));
        const char letter = name.size() == 1 ? UpCase(name[0]) : '\0';
        const auto refuse = [&](const std::string& expected, const std::string& instead) {
            notices.push_back("DOS: " + Printable(entry) + " is not understood (" + expected + "); " + instead + ".");
        };
        if (letter < 'A' || letter > 'Z') {
            refuse("one drive letter A-Z after KORVANE_DRIVE_", "no drive was mapped");
        } else if (letter == 'C') {
            refuse("C: is always the host root", "C: stays the host root");
        } else if (const int error = NotADirectory(dir); error != 0) {
            refuse(std::string("a host directory: ") + std::strerror(error),
                   std::string("there is no drive ") + letter + ":");
        } else {
            drives[letter] = dir;
        }
    }
    return drives;
}

}  // namespace platform
