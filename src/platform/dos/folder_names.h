#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

// The names in the host folders a run looks into, each folder read once a
// run however many names it serves: so naming costs no more than the names
// given and the folders' sizes, and an alias names its file for the whole
// run, whatever the folder holds later. One run may boot several PCs on
// several threads (a render tool), and they share it.
class FolderNames {
public:
    struct Folder {
        // Each name in upper case to the least of its spellings: how a DOS
        // name finds a host name without regard to case.
        std::map<std::string, std::string> by_upper_case;
        std::map<std::string, std::string> alias_of;  // host name -> its alias (short_names.h)
        std::map<std::string, std::string> named_by;  // alias -> host name
    };

    // The host folder at `dir`, read the first time it is asked for (a
    // folder that cannot be read holds no names); nothing when no folder is
    // there.
    const Folder* Read(const std::string& dir);

private:
    std::mutex lock_;
    std::map<std::pair<dev_t, ino_t>, std::unique_ptr<const Folder>> folders_;
};

}  // namespace platform
