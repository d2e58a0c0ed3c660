#pragma once
#include <string>

namespace render {

// Writes `text` to standard output at once. A reader gone (`| head -1`)
// asks the run to stop as the pipe's signal would, also where that signal
// is ignored. Any other failure (`> /dev/full`, a full disk) loses what
// was written, which is said once, on standard error; the run goes on to
// write its files.
void WriteToStandardOutput(const std::string& text);

// Whether standard output refused a write: the run ends with status 1.
bool StandardOutputFailed();

}  // namespace render
