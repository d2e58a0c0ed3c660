/*
 * Builds a ConsoleOptions from environment variables and the process's standard streams.
 * FromEnvironment does the work through a lookup function, so any source of variables can stand in
 * for getenv; FromHostEnvironment passes getenv and afterwards replaces the keyboard descriptor.
 */
#include "platform/console/console_options.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/console/host_terminal.h"
#include "platform/console/terminal_charset.h"

namespace platform {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

ConsoleOptions ConsoleOptions::FromHostEnvironment() {
    ConsoleOptions options = FromEnvironment([](const char* name) { return std::getenv(name); });
    options.input_fd = KeyboardInput();
    return options;
}

ConsoleOptions ConsoleOptions::FromEnvironment(const std::function<const char*(const char*)>& lookup) {
    const auto get = [&](const char* name) {
        const char* value = lookup(name);
        // An unset variable reads as an empty one, so NO_COLOR set to nothing leaves the colours
        // on.
        return value ? std::string_view(value) : std::string_view();
    };
    ConsoleOptions options;
    options.input_fd = STDIN_FILENO;
    options.output_fd = STDOUT_FILENO;
    options.install_signal_handlers = true;
    options.page_dump_path = std::string(get("KORVANE_PAGE_DUMP"));

    const std::string_view term = get("TERM");
    const std::string_view colour_term = get("COLORTERM");
    options.draw_on_terminal = term != "dumb";
    options.codeset = TerminalCharset::LocaleCodeset(lookup);
    // The order sets the precedence: a non-empty NO_COLOR wins over COLORTERM, and a TERM such as
    // xterm-direct gives true colour even with COLORTERM unset.
    if (!get("NO_COLOR").empty()) {
        options.colours = ColourMode::kMonochrome;
    } else if (Contains(colour_term, "truecolor") || Contains(colour_term, "24bit") || Contains(term, "direct")) {
        options.colours = ColourMode::kTrueColour;
    } else {
        options.colours = ColourMode::kAnsi16;
    }
    return options;
}

}  // namespace platform
