#include "render/standard_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "render/stop_signals.h"

namespace render {
namespace {

std::atomic<bool> g_failed{false};

}  // namespace

void WriteToStandardOutput(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return;
    const int error = errno;
    if (error == EPIPE) {
        AskToStop(SIGPIPE);
    } else if (!g_failed.exchange(true)) {
        std::fprintf(stderr, "korvane-render: cannot write to standard output: %s\n", std::strerror(error));
    }
}

bool StandardOutputFailed() { return g_failed.load(); }

}  // namespace render
