#pragma once
#include <string>

namespace platform {

// The entry `symbol` of the module `file`, or null with the loader's own
// reason in `why_not`. The modules lie in lib/korvane beside the program in
// the build tree, beside its bin/ once installed, and nowhere else: no
// search path of the user's can put another in their place. One stays
// loaded for the rest of the process, since what it made may outlive any
// owner.
const void* LoadSoundModule(const char* file, const char* symbol, std::string& why_not);

}  // namespace platform

// The name of a module's entry, as the macro that stands for it spells it.
#define KORVANE_SYMBOL_NAME(name) KORVANE_SYMBOL_TEXT(name)
#define KORVANE_SYMBOL_TEXT(name) #name
