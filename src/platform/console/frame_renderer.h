#pragma once
#include <optional>
#include <span>
#include <string>

#include "platform/console/colours.h"
#include "platform/console/text_page.h"

namespace platform {

struct TerminalSize {
    int columns = kTextColumns;
    int rows = kTextRows;
    friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

// Where the page goes on a terminal of some size: the top rows, clipped to
// what fits (terminals clamp rather than clip, so the renderer clips), and
// a notice row asking for a larger window when the page does not fit.
struct PageLayout {
    int columns = 0;     // page columns shown
    int rows = 0;        // page rows shown
    int notice_row = 0;  // terminal row of the notice, 0 for none
    int bottom_row = 0;  // the last terminal row in use
};
PageLayout LayoutFor(TerminalSize size);

// What the terminal shows, as the frames sent so far left it.
struct TerminalView {
    enum class State : uint8_t {
        kBlank,    // nothing of ours is on it: the first frame scrolls the shell's lines away
        kStale,    // the page must be drawn whole again (resize, resume)
        kCurrent,  // it shows `cells`
    };
    State state = State::kBlank;
    TextPage cells{};
    TerminalSize size;
    ColourMode mode = ColourMode::kAnsi16;
    std::optional<uint8_t> pen;  // the attribute the terminal draws in, if known
    bool cursor_shown = true;    // the host cursor is visible...
    TextPosition cursor_at;      // ...here, when shown by a frame
};

// The page as the renderer reads it, straight out of emulated memory.
using PageView = std::span<const uint8_t, kTextPageBytes>;

// Appends to `out` the bytes that take the terminal from `view` to showing
// `page` with the cursor at `cursor`, and records that in `view`. Only the
// changed cells are sent unless the view is not current; every byte of the
// page goes out as a glyph. Nothing at all when nothing changed.
void RenderFrame(PageView page, TextPosition cursor, TerminalSize size, ColourMode mode, TerminalView& view,
                 std::string& out);

// What gives the terminal back once the page has been shown: colours
// reset, the cursor on the line below the page and visible, wrap on. The
// page stays on the screen.
std::string LeavePageBytes(TerminalSize size);

}  // namespace platform
