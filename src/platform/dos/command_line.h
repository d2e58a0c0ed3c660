#pragma once
#include <string>
#include <vector>

namespace platform {

// The program's parameters: the host arguments in DOS form, as a DOS shell
// would have handed them on (every `/` a `\`, an absolute host path on
// drive C:, the host's root: "/a/b.cmf" reads "C:\a\b.cmf"), joined by one
// blank, split again at every character of code 32 or less, with no
// quoting, each cut to 255 characters.
std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform
