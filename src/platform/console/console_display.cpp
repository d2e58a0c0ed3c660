#include "platform/console/console_display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/console/console_signals.h"
#include "platform/runtime/runtime_hooks.h"

namespace platform {
namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
// Lines in this attribute go to the terminal in its own colours, as any
// command's output does.
constexpr uint8_t kPlainAttribute = 0x07;

}  // namespace

ConsoleDisplay::ConsoleDisplay(Memory& memory, TextConsole& text, HostTerminal& terminal, const ConsoleOptions& options)
    : memory_(memory), text_(text), terminal_(terminal), options_(options), charset_(options.codeset) {
    if (options_.output_fd < 0) {
        mode_ = Mode::kNone;
    } else if (terminal_.output_is_terminal() && options_.draw_on_terminal) {
        mode_ = Mode::kTerminal;
        size_ = terminal_.Size();
    } else {
        mode_ = Mode::kPlain;
    }
    // A host shows no DOS screen.
    text_.set_attribute(kPlainAttribute);
    text_.Clear();
    text_.set_attribute(uint8_t(text_.AttributeUnderCursor() & ~kBlinkBit));
    std::copy(page().begin(), page().end(), line_page_.begin());
}

void ConsoleDisplay::Write(std::string_view text, bool line_end) {
    const bool lines_on_terminal = mode_ == Mode::kTerminal && !page_mode_;
    const bool plain = mode_ == Mode::kPlain;
    const bool coloured = lines_on_terminal && text_.attribute() != kPlainAttribute;
    std::string out;
    if (coloured) AppendSgr(out, std::nullopt, text_.attribute(), options_.colours);
    bool line_drawing = false;
    for (char c : text) {
        const bool wrapped = text_.Put(uint8_t(c));
        if (plain) out += charset_.PlainGlyph(uint8_t(c));
        if (!lines_on_terminal) continue;
        char glyph[TerminalCharset::kMostGlyphBytes];
        out.append(glyph, charset_.PutGlyph(glyph, uint8_t(c), line_drawing));
        if (wrapped) {
            // Colours off across the line end: some terminals paint a new
            // line in the current background.
            if (coloured) out += "\x1b[0m";
            out += "\r\n";
            if (coloured) AppendSgr(out, std::nullopt, text_.attribute(), options_.colours);
        }
    }
    char end[TerminalCharset::kMostEndBytes];
    out.append(end, TerminalCharset::EndLineDrawing(end, line_drawing));
    if (coloured) out += "\x1b[0m";
    if (line_end) {
        text_.LineEnd();
        if (lines_on_terminal) out += "\r\n";
        if (plain) out += '\n';
    }
    if (!page_mode_) std::copy(page().begin(), page().end(), line_page_.begin());
    Output(out);
    Render(false);
}

void ConsoleDisplay::Clear() {
    text_.Clear();
    // No frame yet: the screen image follows at once, and a blank frame
    // before it would only flicker.
    if (mode_ == Mode::kTerminal && !page_mode_) EnterPageMode();
}

void ConsoleDisplay::NoticePageWrites() {
    if (mode_ != Mode::kTerminal || page_mode_) return;
    const PageView shown = page();
    if (!std::equal(shown.begin(), shown.end(), line_page_.begin())) EnterPageMode();
}

std::optional<std::chrono::steady_clock::time_point> ConsoleDisplay::Render(bool forced) {
    if (mode_ != Mode::kTerminal || !page_mode_) return std::nullopt;
    const PageView shown = page();
    const bool unchanged = view_.state == TerminalView::State::kCurrent && view_.size == size_ &&
                           shown_cursor_ == text_.cursor() &&
                           std::equal(shown.begin(), shown.end(), view_.cells.begin());
    if (unchanged) return std::nullopt;
    const auto now = options_.clock();
    if (!forced && now - last_frame_ < kFrameInterval) return last_frame_ + kFrameInterval;
    frame_.clear();
    RenderFrame(shown, text_.cursor(), size_, options_.colours, charset_, view_, frame_);
    shown_cursor_ = text_.cursor();
    last_frame_ = now;
    Output(frame_);
    return std::nullopt;
}

void ConsoleDisplay::LeavePage() {
    Render(true);
    if (mode_ == Mode::kTerminal && page_mode_ && view_.state != TerminalView::State::kBlank) {
        Output(LeavePageBytes(size_, LastRowInUse(page())));
    }
}

void ConsoleDisplay::Resize() {
    if (mode_ != Mode::kTerminal) return;
    size_ = terminal_.Size();
    ArmCrash();
}

void ConsoleDisplay::Forget() {
    if (view_.state == TerminalView::State::kCurrent) view_.state = TerminalView::State::kStale;
}

void ConsoleDisplay::Resume() {
    if (mode_ == Mode::kTerminal) size_ = terminal_.Size();
    Forget();
    ArmCrash();
    Render(true);
}

void ConsoleDisplay::ArmCrash() {
    if (!options_.install_signal_handlers) return;
    std::string bytes;
    // What the page will hold by then is not known: all of it, as if in use.
    if (mode_ == Mode::kTerminal) bytes = page_mode_ ? LeavePageBytes(size_, kTextRows) : "\x1b[0m";
    const termios* mode = terminal_.in_raw_mode() ? &terminal_.saved_mode() : nullptr;
    ArmCrashRestore(terminal_.output_fd(), bytes, terminal_.input_fd(), mode);
}

void ConsoleDisplay::EnterPageMode() {
    page_mode_ = true;
    size_ = terminal_.Size();
    ArmCrash();
}

void ConsoleDisplay::Output(std::string_view bytes) {
    if (bytes.empty() || mode_ == Mode::kNone) return;
    if (terminal_.Write(bytes)) return;
    // Nothing more is drawn. A reader gone or a terminal hung up ends the run
    // as if told so; anything else (a full disk) is the host failing the
    // run's output, and the run ends reporting it.
    mode_ = Mode::kNone;
    const int error = terminal_.closed_errno();
    if (error == EPIPE) {
        RequestBreak(SIGPIPE);
    } else if (error == EIO && terminal_.output_is_terminal()) {
        RequestBreak(SIGHUP);
    } else {
        output_error_ = error;
        RequestOutputFailureEnd();
    }
}

}  // namespace platform
