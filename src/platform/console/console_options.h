#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "platform/console/colours.h"

namespace platform {

// How a console meets its host. The defaults touch nothing of the host: no
// keyboard, no screen, no signal handlers, as an in-process test wants.
struct ConsoleOptions {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    int input_fd = -1;   // the keyboard; -1: none, so no key is ever waiting
    int output_fd = -1;  // the screen: a terminal draws the page, anything else gets plain lines; -1: nowhere
    Clock clock = std::chrono::steady_clock::now;  // times the lone Escape and the frame rate
    std::string page_dump_path;                    // the 4000 bytes of the page go here at exit; empty: none
    ColourMode colours = ColourMode::kAnsi16;
    std::string codeset = "UTF-8";         // the terminal's character set, as the C library names it
    bool draw_on_terminal = true;          // false: plain lines even on a terminal (TERM=dumb)
    bool install_signal_handlers = false;  // break, resize, suspend and crash signals

    // The host's keyboard (KeyboardInput: standard input, or the controlling
    // terminal when standard input was redirected from a device) and
    // standard output, with signal handlers, set up from KORVANE_PAGE_DUMP,
    // NO_COLOR, COLORTERM, TERM and the locale.
    static ConsoleOptions FromHostEnvironment();
    // The same from any lookup (nullptr: not set), with standard input for
    // the keyboard.
    static ConsoleOptions FromEnvironment(const std::function<const char*(const char*)>& lookup);
};

}  // namespace platform
