#include "platform/dos/command_line.h"

#include <algorithm>

namespace platform {
namespace {

std::string DosForm(std::string argument) {
    if (!argument.empty() && argument.front() == '/') argument.insert(0, "C:");
    std::replace(argument.begin(), argument.end(), '/', '\\');
    return argument;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) {
        if (!tail.empty()) tail += ' ';
        tail += DosForm(a);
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
