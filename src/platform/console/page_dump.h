#pragma once
#include <string>

#include "platform/console/frame_renderer.h"

namespace platform {

// Writes the 4000 bytes of the page to `path`, replacing what was there. A
// failure is reported on standard error, the path shown through the glyph
// table so that none of its bytes acts on the terminal.
void WritePageDump(PageView page, const std::string& path);

}  // namespace platform
