#pragma once
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform {

// The program's parameters: the host arguments as DOS names, as a DOS
// shell of the long-name era would have handed them on (`host`'s DosName:
// "/a/b.cmf" reads "C:\a\b.cmf", "my song.cmf" "MYSONG~1.CMF"), joined by
// one blank, split again at every character of code 32 or less, with no
// quoting, each cut to 255 characters.
std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments, const HostFileSystem& host);

}  // namespace platform
