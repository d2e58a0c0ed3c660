#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The environment as DOS programs see it: entries "NAME=value", looked up
// by the upper-cased name, in code page 437.
class Environment {
public:
    // Host entries, in UTF-8: each character code page 437 lacks, and each
    // byte that is not UTF-8, becomes '?', so that no cut splits one.
    explicit Environment(const std::vector<std::string>& host_entries);

    // The value behind "NAME=" of the first entry that begins so; empty when
    // none does. The name is upper-cased and cut to 31 characters, the value
    // to 255.
    std::string Lookup(std::string_view name) const;

    // The host process's own environment.
    static std::vector<std::string> HostEntries();

private:
    std::vector<std::string> entries_;
};

}  // namespace platform
