#include "platform/dos/command_line.h"

#include <stdexcept>

#include "platform/code_page/cp437.h"
#include "platform/host_text/printable.h"

namespace platform {
namespace {

// A program opens a name's first 79 characters, which might name another
// file: a parameter DosName could not bring within them is refused rather
// than handed on.
void Take(std::vector<std::string>& params, const std::string& word) {
    if (word.size() > kLongestPath) {
        throw std::length_error("the name " + Printable(Utf8FromCp437(word)) + " is longer than the " +
                                std::to_string(kLongestPath) +
                                " characters a DOS program opens, even with short names and a drive of its own");
    }
    params.push_back(word);
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments, HostFileSystem& host) {
    std::string tail;
    for (const std::string& a : arguments) {
        if (!tail.empty()) tail += ' ';
        tail += host.DosName(a);
    }
    std::vector<std::string> params;
    std::string word;
    for (char c : tail) {
        if (static_cast<unsigned char>(c) <= 32) {
            if (!word.empty()) Take(params, word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) Take(params, word);
    return params;
}

}  // namespace platform
