#pragma once
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"

namespace platform {

// The program's parameters: the host arguments as DOS names, as a DOS
// shell of the long-name era would have handed them on (`host`'s DosName:
// "/a/b.cmf" reads "C:\a\b.cmf", "my song.cmf" "MYSONG~1.CMF"), joined by
// one blank, split again at every character of code 32 or less, with no
// quoting. Throws std::length_error for a parameter longer than the 79
// characters a program opens of a name, which might name another file.
std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments, HostFileSystem& host);

}  // namespace platform
