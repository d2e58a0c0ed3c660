#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/console_options.h"
#include "platform/console/frame_renderer.h"
#include "platform/console/host_terminal.h"
#include "platform/console/terminal_charset.h"
#include "platform/console/text_console.h"

namespace platform {

// What the console shows of the text page on the host. On a terminal,
// console lines go out as ordinary lines at the shell's cursor until the
// program clears the screen or writes the page itself; from then on the
// page is drawn in frames over the top rows. Anything else gets the lines
// as plain lines in the terminal's character set, and no output gets
// nothing. An output that closes ends the run as a hang-up (or a broken
// pipe) would; one that fails otherwise ends it with exit status 1.
class ConsoleDisplay {
public:
    // The page starts blank in light grey on black, with the colours at
    // start those of the cell under the cursor.
    ConsoleDisplay(Memory& memory, TextConsole& text, HostTerminal& terminal, const ConsoleOptions& options);

    PageView page() const { return PageView(memory_.data() + kTextPage.Linear(), kTextPageBytes); }

    // The program's calls: text at the cursor (and the line end), and
    // clearing the page, which hands the screen over to the page.
    void Write(std::string_view text, bool line_end);
    void Clear();
    // The program writing the page itself hands the screen over too.
    void NoticePageWrites();

    // A frame, at most every frame interval unless `forced`; nothing when
    // nothing changed. When a change waits for its frame, when that is due.
    std::optional<std::chrono::steady_clock::time_point> Render(bool forced);
    // The final frame, then the terminal handed back with the page left
    // visible, the cursor below it.
    void LeavePage();
    // The terminal's size changed.
    void Resize();
    // Someone else had the terminal: the next frame draws the page whole.
    void Forget();
    // The terminal is back from a suspension: taken anew, and drawn whole.
    void Resume();
    // Prepares the crash handler with what gives the terminal back as it
    // stands now (its modes included).
    void ArmCrash();
    // Why the host refused the output (a full disk), once it did; 0 while
    // it has not, and for an output that only closed.
    int output_error() const { return output_error_; }

private:
    enum class Mode {
        kNone,      // no output, or it has closed
        kPlain,     // not a terminal: console lines as plain lines
        kTerminal,  // console lines at the shell's cursor, then the page
    };

    void EnterPageMode();
    void Output(std::string_view bytes);

    Memory& memory_;
    TextConsole& text_;
    HostTerminal& terminal_;
    const ConsoleOptions& options_;
    const TerminalCharset charset_;
    Mode mode_;
    bool page_mode_ = false;
    TextPage line_page_{};  // the page as console lines left it, before page mode
    TerminalView view_;
    TerminalSize size_;
    TextPosition shown_cursor_;
    std::string frame_;
    std::chrono::steady_clock::time_point last_frame_{};
    int output_error_ = 0;
};

}  // namespace platform
