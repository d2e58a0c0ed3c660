#pragma once
#include <string>
#include <vector>

namespace platform {

// The program's parameters: the host arguments joined by one blank, split
// again at every character of code 32 or less, with no quoting, each cut to
// 255 characters.
std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform
