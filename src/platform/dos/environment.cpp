#include "platform/dos/environment.h"

#include <algorithm>

#include "platform/code_page/cp437.h"
#include "platform/dos/up_case.h"

extern char** environ;

namespace platform {

Environment::Environment(const std::vector<std::string>& host_entries) {
    entries_.reserve(host_entries.size());
    for (const std::string& entry : host_entries) entries_.push_back(Cp437FromUtf8(entry, '?'));
}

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
