#pragma once
#include <string>

namespace platform {

// Opens `path` for a log or a dump to be written from its start, created or
// emptied, without ever waiting: a FIFO is refused, whether or not anything
// reads it, since a reader that never comes or stops reading would hold the
// run up. The descriptor, or -1 with the reason in `why_not`.
int OpenOutputFile(const std::string& path, std::string& why_not);

}  // namespace platform
