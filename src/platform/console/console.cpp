#include "platform/runtime/runtime_hooks.h"
#include "platform/console/host_console.h"
#include "platform/console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>

#include "platform/console/console_signals.h"
#include "platform/console/cp437.h"
#include "platform/console/frame_renderer.h"
#include "platform/console/host_terminal.h"
#include "platform/console/key_decoder.h"
#include "platform/console/text_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
// Input is read while fewer keys than this wait, so a paste of any size is
// taken in as the program reads it, never dropped and never blocking.
constexpr size_t kKeyQueueLow = 64;
constexpr size_t kReadChunk = 4096;
constexpr int kIdleMs = 1;
constexpr int kKeyWaitMs = 100;
// Lines in this attribute go to the terminal in its own colours, as any
// command's output does.
constexpr uint8_t kPlainAttribute = 0x07;
constexpr uint8_t kBlinkBit = 0x80;
constexpr KeyCode kCtrlC = 0x03;
constexpr KeyCode kCtrlZ = 0x1A;

Console::Impl* g_console = nullptr;

}  // namespace

class Console::Impl {
public:
    Impl(Pc& pc, ConsoleOptions options);

    void ClrScr();
    uint8_t attribute() const { return text_.attribute(); }
    void set_attribute(uint8_t attribute) { text_.set_attribute(attribute); }
    void Write(std::string_view text, bool line_end);
    bool KeyPressed();
    char ReadKey();
    // The end of the run: the final page, the terminal given back, the page dump.
    void Shutdown();

private:
    enum class Display {
        kNone,      // no output, or it has closed
        kPlain,     // not a terminal: console lines as plain UTF-8 lines
        kTerminal,  // console lines at the shell's cursor, then the page
    };

    PageView Page() const { return PageView(pc_.machine.memory().data() + kTextPage.Linear(), kTextPageBytes); }
    void Enter();
    void ServiceSignals();
    void NoticePageWrites();
    void EnterPageMode();
    void Pump();
    void Decode(TimePoint now);
    void Queue(KeyCode key);
    void Render(bool forced);
    void Output(std::string_view bytes);
    void Suspend();
    void ArmCrash();
    void WritePageDump() const;

    Pc& pc_;
    ConsoleOptions options_;
    TextConsole text_;
    HostTerminal terminal_;
    Display display_;
    bool page_mode_ = false;
    TextPage line_page_{};  // the page as console lines left it, before page mode
    TerminalView view_;
    TerminalSize size_;
    TextPosition shown_cursor_;
    std::string frame_;
    TimePoint last_frame_{};
    KeyDecoder decoder_;
    std::deque<uint8_t> keys_;
    bool input_open_;
    bool suspend_requested_ = false;
    bool shut_down_ = false;
};

Console::Impl::Impl(Pc& pc, ConsoleOptions options)
    : pc_(pc),
      options_(std::move(options)),
      text_(pc.machine.memory()),
      terminal_(options_.input_fd, options_.output_fd),
      input_open_(options_.input_fd >= 0) {
    if (options_.output_fd < 0) {
        display_ = Display::kNone;
    } else if (terminal_.output_is_terminal() && options_.draw_on_terminal) {
        display_ = Display::kTerminal;
        size_ = terminal_.Size();
    } else {
        display_ = Display::kPlain;
    }
    // A host shows no DOS screen, so the page starts blank in light grey on
    // black; the colours at start are those of the cell under the cursor.
    text_.set_attribute(kPlainAttribute);
    text_.Clear();
    text_.set_attribute(uint8_t(text_.AttributeUnderCursor() & ~kBlinkBit));
    std::copy(Page().begin(), Page().end(), line_page_.begin());

    if (options_.install_signal_handlers) {
        TakeResizeSignal();
        TakeSuspendSignal();
        TakeContinueSignal();
        InstallConsoleSignals();
    }
    terminal_.EnterRawMode();
    ArmCrash();
}

void Console::Impl::ClrScr() {
    Enter();
    text_.Clear();
    // No frame yet: the screen image follows at once, and a blank frame
    // before it would only flicker.
    if (display_ == Display::kTerminal && !page_mode_) EnterPageMode();
}

void Console::Impl::Write(std::string_view text, bool line_end) {
    Enter();
    const bool lines_on_terminal = display_ == Display::kTerminal && !page_mode_;
    const bool plain = display_ == Display::kPlain;
    const bool coloured = lines_on_terminal && text_.attribute() != kPlainAttribute;
    std::string out;
    if (coloured) AppendSgr(out, std::nullopt, text_.attribute(), options_.colours);
    for (char c : text) {
        const bool wrapped = text_.Put(uint8_t(c));
        if (!lines_on_terminal && !plain) continue;
        out += Cp437Utf8(uint8_t(c));
        if (wrapped && lines_on_terminal) {
            // Colours off across the line end: some terminals paint a new
            // line in the current background.
            if (coloured) out += "\x1b[0m";
            out += "\r\n";
            if (coloured) AppendSgr(out, std::nullopt, text_.attribute(), options_.colours);
        }
    }
    if (coloured) out += "\x1b[0m";
    if (line_end) {
        text_.LineEnd();
        if (lines_on_terminal) out += "\r\n";
        if (plain) out += '\n';
    }
    if (!page_mode_) std::copy(Page().begin(), Page().end(), line_page_.begin());
    Output(out);
    Render(false);
    CheckBreak();
}

bool Console::Impl::KeyPressed() {
    Enter();
    Pump();
    CheckBreak();
    if (!keys_.empty()) return true;
    Render(false);
    // Release the time slice, as a DOS program under a multitasker does,
    // so that a loop polling without pause costs next to nothing.
    if (input_open_) {
        // Read again only when something came, or when an Escape waits to
        // be told apart from a sequence.
        if (terminal_.WaitForInput(kIdleMs) || decoder_.Deadline()) Pump();
    } else {
        HostTerminal::Pause(kIdleMs);
    }
    CheckBreak();
    return !keys_.empty();
}

char Console::Impl::ReadKey() {
    for (;;) {
        Enter();
        Pump();
        CheckBreak();
        Render(true);
        if (!keys_.empty()) {
            const uint8_t key = keys_.front();
            keys_.pop_front();
            return char(key);
        }
        if (!input_open_) return 0;
        int wait_ms = kKeyWaitMs;
        if (const auto deadline = decoder_.Deadline()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - options_.clock());
            wait_ms = int(std::clamp<int64_t>(left.count(), 1, kKeyWaitMs));
        }
        terminal_.WaitForInput(wait_ms);
    }
}

void Console::Impl::Shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    NoticePageWrites();
    Render(true);
    if (display_ == Display::kTerminal && page_mode_ && view_.state != TerminalView::State::kBlank) {
        Output(LeavePageBytes(size_));
    }
    terminal_.RestoreMode();
    DisarmCrashRestore();
    if (options_.install_signal_handlers) RemoveConsoleSignals();
    WritePageDump();
}

// Every call of the program begins here: a pending break ends the run now,
// and what the host signalled since the last call is dealt with.
void Console::Impl::Enter() {
    CheckBreak();
    ServiceSignals();
    NoticePageWrites();
}

void Console::Impl::ServiceSignals() {
    if (TakeResizeSignal() && display_ == Display::kTerminal) {
        size_ = terminal_.Size();
        ArmCrash();
    }
    if (TakeSuspendSignal()) suspend_requested_ = true;
    if (suspend_requested_) {
        suspend_requested_ = false;
        Suspend();
    }
    if (TakeContinueSignal()) {
        // Stopped from outside: whoever had the terminal meanwhile may have
        // changed its modes and its screen.
        terminal_.EnterRawMode();
        if (view_.state == TerminalView::State::kCurrent) view_.state = TerminalView::State::kStale;
    }
}

// The program writing the page itself (the screen image, the screen kit)
// hands the screen over to the page, as clearing it does.
void Console::Impl::NoticePageWrites() {
    if (display_ != Display::kTerminal || page_mode_) return;
    const PageView page = Page();
    if (!std::equal(page.begin(), page.end(), line_page_.begin())) EnterPageMode();
}

void Console::Impl::EnterPageMode() {
    page_mode_ = true;
    size_ = terminal_.Size();
    ArmCrash();
}

void Console::Impl::Pump() {
    const TimePoint now = options_.clock();
    while (input_open_ && (keys_.size() < kKeyQueueLow || decoder_.Deadline())) {
        char buffer[kReadChunk];
        const HostTerminal::ReadResult result = terminal_.Read(buffer, sizeof buffer, 0);
        if (result.ended) {
            input_open_ = false;
            decoder_.Close();
            // A terminal that is gone has hung up.
            if (terminal_.input_is_terminal()) RequestBreak(SIGHUP);
            break;
        }
        if (result.count == 0) break;
        decoder_.Feed(std::string_view(buffer, result.count), now);
        Decode(now);
    }
    Decode(now);
}

void Console::Impl::Decode(TimePoint now) {
    while (const auto key = decoder_.Next(now)) Queue(*key);
}

void Console::Impl::Queue(KeyCode key) {
    if (terminal_.in_raw_mode()) {
        // With the terminal's own signal keys off, they arrive as bytes.
        if (key == kCtrlC) return RequestBreak(0);
        if (key == kCtrlZ) {
            suspend_requested_ = true;
            return;
        }
    }
    if (key >= kExtendedKey) {
        keys_.push_back(0);
        keys_.push_back(uint8_t(key - kExtendedKey));
    } else {
        keys_.push_back(uint8_t(key));
    }
}

// A frame at most every kFrameInterval; `forced`: now, when anything changed.
void Console::Impl::Render(bool forced) {
    if (display_ != Display::kTerminal || !page_mode_) return;
    const TimePoint now = options_.clock();
    if (!forced && now - last_frame_ < kFrameInterval) return;
    const PageView page = Page();
    const bool unchanged = view_.state == TerminalView::State::kCurrent && view_.size == size_ &&
                           shown_cursor_ == text_.cursor() && std::equal(page.begin(), page.end(), view_.cells.begin());
    if (unchanged) return;
    frame_.clear();
    RenderFrame(page, text_.cursor(), size_, options_.colours, view_, frame_);
    shown_cursor_ = text_.cursor();
    last_frame_ = now;
    Output(frame_);
}

void Console::Impl::Output(std::string_view bytes) {
    if (bytes.empty() || display_ == Display::kNone) return;
    if (terminal_.Write(bytes)) return;
    // The terminal hung up or the reader went away: nothing more is drawn,
    // and the run ends as if told so.
    display_ = Display::kNone;
    RequestBreak(terminal_.closed_errno() == EPIPE ? SIGPIPE : SIGHUP);
}

// Ctrl+Z: the terminal goes back to the shell as at exit, the process
// stops, and once continued takes the terminal again and redraws it whole.
void Console::Impl::Suspend() {
    Render(true);
    if (display_ == Display::kTerminal && page_mode_ && view_.state != TerminalView::State::kBlank) {
        Output(LeavePageBytes(size_));
    }
    terminal_.RestoreMode();
    StopAsCtrlZ();
    TakeContinueSignal();
    terminal_.EnterRawMode();
    if (display_ == Display::kTerminal) size_ = terminal_.Size();
    if (view_.state == TerminalView::State::kCurrent) view_.state = TerminalView::State::kStale;
    ArmCrash();
    Render(true);
}

void Console::Impl::ArmCrash() {
    if (!options_.install_signal_handlers) return;
    std::string bytes;
    if (display_ == Display::kTerminal) bytes = page_mode_ ? LeavePageBytes(size_) : "\x1b[0m";
    const termios* mode = terminal_.in_raw_mode() ? &terminal_.saved_mode() : nullptr;
    ArmCrashRestore(terminal_.output_fd(), bytes, terminal_.input_fd(), mode);
}

void Console::Impl::WritePageDump() const {
    const std::string& path = options_.page_dump_path;
    if (path.empty()) return;
    const PageView page = Page();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < page.size();) {
        const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (fd >= 0 && ::close(fd) != 0 && written) written = false;
    if (written) return;
    // The path comes from the environment: shown through the glyph table,
    // so that none of its bytes acts on the terminal.
    std::string message = "Cannot write the page dump to ";
    AppendCp437(message, path);
    message += ": ";
    message += std::strerror(error);
    message += '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message.data(), message.size());
}

Console::Console(Pc& pc, ConsoleOptions options) : impl_(std::make_shared<Impl>(pc, std::move(options))) {
    g_console = impl_.get();
    pc.runtime.shutdown_hooks.push_back([weak = std::weak_ptr<Impl>(impl_)] {
        if (const auto impl = weak.lock()) impl->Shutdown();
    });
}

Console::~Console() {
    impl_->Shutdown();
    if (g_console == impl_.get()) g_console = nullptr;
}

namespace {

Console::Impl& Current() {
    if (g_console == nullptr) {
        static constexpr char kMessage[] = "The console was used before it was set up.\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        std::abort();
    }
    return *g_console;
}

}  // namespace

void ClrScr() { Current().ClrScr(); }

void TextColor(uint8_t foreground) {
    Console::Impl& console = Current();
    const uint8_t colour = foreground > 0x0F ? uint8_t((foreground & 0x0F) | kBlinkBit) : foreground;
    console.set_attribute(uint8_t((console.attribute() & 0x70) | colour));
}

void TextBackground(uint8_t background) {
    Console::Impl& console = Current();
    console.set_attribute(uint8_t((console.attribute() & 0x8F) | ((background & 0x07) << 4)));
}

uint8_t TextAttr() { return Current().attribute(); }

void Write(std::string_view text) { Current().Write(text, false); }

void WriteLine(std::string_view text) { Current().Write(text, true); }

bool KeyPressed() { return Current().KeyPressed(); }

char ReadKey() { return Current().ReadKey(); }

}  // namespace platform
