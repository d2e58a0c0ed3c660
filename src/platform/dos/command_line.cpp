#include "platform/dos/command_line.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments, const HostFileSystem& host) {
    std::string tail;
    for (const std::string& a : arguments) {
        if (!tail.empty()) tail += ' ';
        tail += host.DosName(a);
    }
    std::vector<std::string> params;
    std::string word;
    for (char c : tail) {
        if (static_cast<unsigned char>(c) <= 32) {
            if (!word.empty()) params.push_back(word.substr(0, 255));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) params.push_back(word.substr(0, 255));
    return params;
}

}  // namespace platform
