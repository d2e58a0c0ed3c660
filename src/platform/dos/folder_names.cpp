/*
 * Keeps one listing for each host folder and hands it out to name lookups. Read tells folders
 * apart by device and inode, builds the upper-case index and both alias maps from a single
 * directory scan, and stores them. The lock is held through the scan, so threads asking for one
 * folder share one listing. Nothing is ever removed, so a returned pointer stays good while the
 * FolderNames object lives.
 */
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/dos/short_names.h"
#include "platform/dos/up_case.h"

namespace platform {
namespace {

// The names in a host folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
}

}  // namespace

const FolderNames::Folder* FolderNames::Read(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const std::lock_guard held(lock_);
    // Two paths to one folder, through a link for instance, meet at the same key.
    std::unique_ptr<const Folder>& known = folders_[{st.st_dev, st.st_ino}];
    if (known) return known.get();
    auto folder = std::make_unique<Folder>();
    std::vector<std::string> entries = FolderEntries(dir);
    for (const std::string& entry : entries) {
        std::string upper = entry;
        std::transform(upper.begin(), upper.end(), upper.begin(), UpCase);
        // Several spellings of one name: take the same one every time.
        auto [spelling, added] = folder->by_upper_case.try_emplace(std::move(upper), entry);
        // With "Song.cmf" and "SONG.CMF" in one folder, "SONG.CMF" is kept, as 'O' sorts before
        // 'o'.
        if (!added) spelling->second = std::min(spelling->second, entry);
    }
    folder->alias_of = FolderAliases(std::move(entries));
    for (const auto& [name, alias] : folder->alias_of) folder->named_by.emplace(alias, name);
    known = std::move(folder);
    return known.get();
}

}  // namespace platform
