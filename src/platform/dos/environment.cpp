#include "platform/dos/environment.h"

#include <algorithm>

#include "platform/dos/up_case.h"

extern char** environ;

namespace platform {

std::string Environment::Lookup(std::string_view name) const {
    std::string key(name.substr(0, 31));
    std::transform(key.begin(), key.end(), key.begin(), UpCase);
    key += '=';
    for (const std::string& entry : entries_) {
        if (entry.compare(0, key.size(), key) == 0) return entry.substr(key.size(), 255);
    }
    return {};
}

std::vector<std::string> Environment::HostEntries() {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    return entries;
}

}  // namespace platform
