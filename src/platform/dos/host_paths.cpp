#include "platform/dos/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/code_page/cp437.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/short_names.h"
#include "platform/dos/up_case.h"
#include "platform/host_text/printable.h"

namespace platform {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpCase(x) == UpCase(y); });
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), UpCase);
    return text;
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::string CurrentDirectory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
}

bool ValidComponent(std::string_view c) { return std::none_of(c.begin(), c.end(), DosRefusesInName); }

// The components of `path` between any of `separators`, empty ones kept.
std::vector<std::string> SplitComponents(std::string_view path, std::string_view separators) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (separators.find(c) != std::string_view::npos) {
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

// Whether a host entry's name reaches a program as it stands, as the last
// component of a path or a folder before it: a blank would split the
// command line, a colon or a backslash the path, and a device's name or a
// leading dot leave no file name.
bool ReachesAsItStands(std::string_view host_name, bool last) {
    const std::optional<std::string> name = Cp437FromUtf8(host_name);
    if (!name || name->empty()) return false;
    const auto splits = [](char c) { return DosRefusesInName(c) || c == ' ' || c == ':' || c == '\\'; };
    if (std::any_of(name->begin(), name->end(), splits)) return false;
    return !last || (name->front() != '.' && HostFileSystem::DeviceName(*name).empty());
}

}  // namespace

HostFileSystem::HostFileSystem(std::map<char, std::string> extra_drives, std::shared_ptr<FolderNames> names)
    : names_(std::move(names)) {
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

std::string HostFileSystem::MatchEntry(const std::string& dir, std::string_view name) const {
    const std::string host_name = Utf8FromCp437(name);
    const std::string exact = Join(dir, host_name);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return exact;
    const FolderNames::Folder* folder = names_->Read(dir);
    if (folder == nullptr) return exact;
    if (const auto entry = folder->by_upper_case.find(UpperCase(host_name)); entry != folder->by_upper_case.end()) {
        return Join(dir, entry->second);
    }
    if (!IsShortName(name)) return exact;
    if (const auto entry = folder->named_by.find(UpperCase(std::string(name))); entry != folder->named_by.end()) {
        return Join(dir, entry->second);
    }
    return exact;
}

std::optional<char> HostFileSystem::DriveFor(const std::string& dir) {
    struct stat wanted, st;
    if (stat(dir.c_str(), &wanted) != 0) return std::nullopt;
    for (const auto& [letter, root] : extra_drives_) {
        if (stat((root.empty() ? "/" : root).c_str(), &st) == 0 && st.st_dev == wanted.st_dev &&
            st.st_ino == wanted.st_ino) {
            return letter;
        }
    }
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (extra_drives_.emplace(letter, dir).second) return letter;
    }
    return std::nullopt;
}

std::string HostFileSystem::DosName(std::string_view host_path) {
    struct Component {
        std::string host_name;
        std::string as_it_stands;  // in code page 437
        std::string folder;        // the host folder that holds it, when it names an entry there
        std::optional<std::string> alias;
    };
    const bool absolute = !host_path.empty() && host_path.front() == '/';
    if (absolute) host_path.remove_prefix(1);
    std::vector<Component> components;
    for (std::string& name : SplitComponents(host_path, "/")) {
        std::string as_it_stands = Cp437FromUtf8(name, '?');
        components.push_back({std::move(name), std::move(as_it_stands), {}, {}});
    }

    // The components that name host entries, up to the first that names
    // none; how many of the first name host folders, and the host folder
    // each component is looked for in.
    std::string dir = absolute ? "/" : CurrentDirectory();
    size_t in_folders = 0;
    std::vector<std::string> looked_in(components.size());
    for (size_t i = 0; i < components.size(); ++i) {
        Component& c = components[i];
        looked_in[i] = dir;
        if (c.host_name.empty() || c.host_name == ".") continue;
        const std::string path = Join(dir, c.host_name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) break;
        if (c.host_name != "..") c.folder = dir;
        dir = path;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
        in_folders = i + 1;
    }
    in_folders = std::min(in_folders, components.size() - 1);  // the last stays a name

    // A folder is read only when one of its entries needs its alias.
    const auto alias_of = [&](const Component& c) -> std::optional<std::string> {
        if (c.folder.empty()) return std::nullopt;
        const FolderNames::Folder* folder = names_->Read(c.folder);
        if (folder == nullptr) return std::nullopt;
        const auto alias = folder->alias_of.find(c.host_name);
        if (alias == folder->alias_of.end()) return std::nullopt;
        return alias->second;
    };
    for (size_t i = 0; i < components.size(); ++i) {
        Component& c = components[i];
        if (!c.folder.empty() && !ReachesAsItStands(c.host_name, i + 1 == components.size())) c.alias = alias_of(c);
    }
    // `prefix`, then the components from `first` on: each in the form it
    // must take, then the first that have shorter aliases as those, till
    // the path fits.
    const auto fitted = [&](const std::string& prefix, size_t first) {
        std::vector<std::string> forms;
        for (size_t i = first; i < components.size(); ++i) {
            forms.push_back(components[i].alias.value_or(components[i].as_it_stands));
        }
        const auto joined = [&] {
            std::string name = prefix;
            for (size_t k = 0; k < forms.size(); ++k) name += (k > 0 ? "\\" : "") + forms[k];
            return name;
        };
        std::string name = joined();
        for (size_t k = 0; k < forms.size() && name.size() > kLongestPath; ++k) {
            if (components[first + k].alias) continue;
            const std::optional<std::string> alias = alias_of(components[first + k]);
            if (!alias || alias->size() >= forms[k].size()) continue;
            forms[k] = *alias;
            name = joined();
        }
        return name;
    };
    std::string name = fitted(absolute ? "C:\\" : "", 0);
    // Folders too many to alias away: the folder the path's host folders
    // reach gets a drive of its own, as SUBST gives one, and the name goes
    // on from its root.
    if (name.size() > kLongestPath && in_folders > 0) {
        std::string on_its_drive = fitted("D:\\", in_folders);
        if (on_its_drive.size() <= kLongestPath) {
            if (const std::optional<char> letter = DriveFor(looked_in[in_folders])) {
                on_its_drive[0] = *letter;
                name = std::move(on_its_drive);
            }
        }
    }
    return name;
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
    std::string root = "/", current;
    if (letter == 'C') {
        current = CurrentDirectory();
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
    std::vector<std::string> parts = SplitComponents(name, "\\/");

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
