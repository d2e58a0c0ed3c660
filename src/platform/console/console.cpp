#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/runtime/runtime_hooks.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/console_display.h"
#include "platform/console/console_keyboard.h"
#include "platform/console/console_signals.h"
#include "platform/console/host_terminal.h"
#include "platform/console/page_dump.h"
#include "platform/console/text_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

// Each thread's own, as the current PC is.
thread_local Console::Impl* g_console = nullptr;

constexpr uint8_t kEscape = 27;
// Longer than the longest a chip rings out and its last samples take to
// play: a resident that never says it is done does not hold the run.
constexpr auto kLongestLinger = std::chrono::seconds(3);

}  // namespace

// The console of one run: the program's calls, each taking in first what
// the host signalled since the one before, over the page's display and the
// keyboard, and the terminal given back at the end.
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
    void Enter();
    void ServiceSignals();
    void Suspend();
    void Linger();
    void GiveTerminalBack();

    Pc& pc_;
    ConsoleOptions options_;
    TextConsole text_;
    HostTerminal terminal_;
    ConsoleDisplay display_;
    ConsoleKeyboard keyboard_;
    bool page_dump_refused_;  // it would replace a file the command line names
    bool shut_down_ = false;
};

Console::Impl::Impl(Pc& pc, ConsoleOptions options)
    : pc_(pc),
      options_(std::move(options)),
      text_(pc.machine.memory()),
      terminal_(options_.input_fd, options_.output_fd),
      display_(pc.machine.memory(), text_, terminal_, options_),
      keyboard_(terminal_, options_.clock, options_.input_fd >= 0, pc.machine.wake_line()),
      page_dump_refused_(!options_.page_dump_path.empty() && pc.dos.ParameterNamesFile(options_.page_dump_path)) {
    if (options_.install_signal_handlers) {
        TakeResizeSignal();
        TakeSuspendSignal();
        TakeContinueSignal();
        InstallConsoleSignals(pc.machine.wake_line());
    }
    // The first key test looks before it waits.
    pc.machine.wake_line().Raise();
    terminal_.EnterRawMode();
    display_.ArmCrash();
}

void Console::Impl::ClrScr() {
    Enter();
    display_.Clear();
}

void Console::Impl::Write(std::string_view text, bool line_end) {
    Enter();
    display_.Write(text, line_end);
    CheckBreak();
}

bool Console::Impl::KeyPressed() {
    Enter();
    keyboard_.Pump();
    CheckBreak();
    if (keyboard_.HasKey()) return true;
    // Release the time slice, as a DOS program under a multitasker does,
    // until something the program could see has changed, so that a loop
    // polling without pause costs nothing while it waits.
    keyboard_.Idle(display_.Render(false));
    CheckBreak();
    return keyboard_.HasKey();
}

char Console::Impl::ReadKey() {
    for (;;) {
        Enter();
        keyboard_.Pump();
        CheckBreak();
        display_.Render(true);
        if (keyboard_.HasKey()) return char(keyboard_.TakeKey());
        if (!keyboard_.input_open()) return 0;
        keyboard_.WaitForInput();
    }
}

void Console::Impl::Shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    display_.NoticePageWrites();
    display_.LeavePage();
    Linger();
    terminal_.RestoreMode();
    DisarmCrashRestore();
    if (options_.install_signal_handlers) RemoveConsoleSignals();
    if (page_dump_refused_) {
        ReportPageDumpRefused(options_.page_dump_path);
    } else if (!options_.page_dump_path.empty()) {
        WritePageDump(display_.page(), options_.page_dump_path);
    }
    if (const int error = display_.output_error(); error != 0) {
        // On standard error, where it may still be read.
        const std::string line = std::string("Cannot write to standard output: ") + std::strerror(error) + ".\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

// Every call of the program begins here: a pending break ends the run now,
// and what the host signalled since the last call is dealt with.
void Console::Impl::Enter() {
    CheckBreak();
    ServiceSignals();
    display_.NoticePageWrites();
}

void Console::Impl::ServiceSignals() {
    if (TakeResizeSignal()) display_.Resize();
    // Both taken, so that neither is left over for a later call.
    const bool suspend_signal = TakeSuspendSignal();
    if (keyboard_.TakeSuspendKey() || suspend_signal) Suspend();
    if (TakeContinueSignal()) {
        // Stopped from outside: whoever had the terminal meanwhile may have
        // changed its modes and its screen.
        terminal_.EnterRawMode();
        display_.Forget();
    }
}

// Ctrl+Z: the terminal goes back to the shell as at exit, the process
// stops, and once continued takes the terminal again and redraws it whole.
void Console::Impl::Suspend() {
    GiveTerminalBack();
    StopAsCtrlZ();
    TakeContinueSignal();
    terminal_.EnterRawMode();
    display_.Resume();
}

// The chip may ring on after the program, as the card's did: the farewell
// stands on the screen meanwhile, and Escape, Ctrl+C or a break ends it at
// once.
void Console::Impl::Linger() {
    const auto until = options_.clock() + kLongestLinger;
    bool cut = false;
    while (pc_.Lingering() && options_.clock() < until) {
        keyboard_.Pump();
        bool escape = false;
        while (keyboard_.HasKey()) escape = keyboard_.TakeKey() == kEscape || escape;
        if (!cut && (escape || BreakRequested())) {
            pc_.CutLinger();
            cut = true;
        }
        keyboard_.WaitForInput(until);
    }
}

// The page left visible below the final frame, and the terminal's own modes.
void Console::Impl::GiveTerminalBack() {
    display_.LeavePage();
    terminal_.RestoreMode();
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
