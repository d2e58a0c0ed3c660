#pragma once
#include <string>

#include "platform/console/frame_renderer.h"

namespace platform {

// Writes the 4000 bytes of the page to `path`, replacing what was there. A
// failure is reported on standard error, the path shown through the glyph
// table so that none of its bytes acts on the terminal.
void WritePageDump(PageView page, const std::string& path);
// Says on standard error that no page dump was written to `path`, since it
// names a file on the command line, which it would replace.
void ReportPageDumpRefused(const std::string& path);

}  // namespace platform
