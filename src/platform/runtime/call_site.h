#pragma once

namespace platform {

// Where the program called a runtime routine, for the fatal error report.
// Taken as a default argument, so it names the caller's file and line (the
// compiler builtins work where std::source_location is not yet available).
struct CallSite {
    const char* file;
    unsigned line;

    static constexpr CallSite Current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return CallSite{file, line};
    }
};

}  // namespace platform
