#pragma once
#include <optional>
#include <span>
#include <string>

#include "platform/console/colours.h"
#include "platform/console/terminal_charset.h"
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
// page goes out as a glyph in the terminal's character set. Nothing at all
// when nothing changed.
void RenderFrame(PageView page, TextPosition cursor, TerminalSize size, ColourMode mode, const TerminalCharset& charset,
                 TerminalView& view, std::string& out);

// The last row of `page` that shows anything: a glyph that is not blank, or
// a background that is not black. 0 for none.
int LastRowInUse(PageView page);

// What gives the terminal back once the page has been shown: colours
// reset, the notice asking for a larger window taken away, the cursor
// visible on the line below the page, wrap on. The page stays on the
// screen. On a terminal no taller than the page, the line below is the row
// after the page's first `rows_in_use` rows while that is on the screen,
// so that the shell's next line takes a blank row of the page rather than
// scrolling the page's top away.
std::string LeavePageBytes(TerminalSize size, int rows_in_use);

}  // namespace platform
