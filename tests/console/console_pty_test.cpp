// The console on a real terminal: the probe program (and the player) run on
// a pseudo-terminal, and a terminal emulator reads the screen back.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/code_page/cp437.h"
#include "platform/console/colours.h"
#include "pty_session.h"
#include "read_file.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

using namespace std::chrono_literals;
using korvane_test::PtySession;
using korvane_test::PtySpec;
using korvane_test::SameMode;
using korvane_test::VtScreen;
using platform::kCgaPalette;
using platform::kCp437Glyphs;
using platform::TextPosition;

// Only a program that never gets there makes a test wait this long.
constexpr auto kWait = 60s;

// A window taller than the page, so that the line below it at exit scrolls nothing away.
PtySpec Probe(std::vector<std::string> steps, std::map<std::string, std::string> env = {}, int columns = 80,
              int rows = 30) {
    PtySpec launch;
    launch.program = PROGRAM_KORVANE_CONSOLE_PROBE;
    launch.args = std::move(steps);
    launch.env = std::move(env);
    launch.columns = columns;
    launch.rows = rows;
    return launch;
}

// Bytes in the probe's %XX spelling.
std::string Escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        out += '%';
        out += kHex[uint8_t(c) >> 4];
        out += kHex[uint8_t(c) & 15];
    }
    return out;
}

bool HasRow(const VtScreen& screen, std::string_view text) {
    for (int row = 1; row <= screen.rows(); ++row) {
        if (screen.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
}

bool IsRaw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// Once the program has drawn the page and waits for a key, the terminal is raw.
void ExpectRawWhileRunning(PtySession& run) {
    EXPECT_FALSE(SameMode(run.mode_before(), run.ModeNow()));
    EXPECT_TRUE(IsRaw(run.ModeNow()));
}

// Keys typed before the console has the terminal would be echoed by it.
void WaitUntilRaw(PtySession& run) {
    ASSERT_TRUE(run.WaitFor([&run](const VtScreen&) { return IsRaw(run.ModeNow()); }, kWait));
}

TEST(ConsoleOnATerminal, ThePageIsDrawnInItsColoursAndLeftVisibleAtExit) {
    // Every byte value but the blank, as a 255-byte name would bring them.
    std::string all_bytes;
    for (int b = 1; b < 256; ++b) all_bytes += char(b);
    PtySession run(Probe({"line", "a shell line", "colour", "14", "1", "clear", "write", "Hello", "plain", "1", "3",
                          Escaped(all_bytes), "keys", "1"},
                         {{"COLORTERM", "truecolor"}}));
    ASSERT_TRUE(run.WaitForText("Hello", kWait));
    ExpectRawWhileRunning(run);
    run.Send("k");
    const PtySession::Exit exit = run.WaitForExit(kWait);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));

    const VtScreen& screen = run.screen();
    // The shell's lines went up into the scrollback, not over the page.
    ASSERT_FALSE(screen.scrollback().empty());
    EXPECT_EQ(screen.scrollback().front(), "a shell line");
    EXPECT_EQ(screen.RowText(1), "Hellokey 107");
    EXPECT_TRUE(VtScreen::IsRgb(screen.At(1, 1).foreground, kCgaPalette[14]));
    EXPECT_TRUE(VtScreen::IsRgb(screen.At(1, 1).background, kCgaPalette[1]));
    EXPECT_TRUE(VtScreen::IsRgb(screen.At(80, 25).background, kCgaPalette[1]));
    // Control codes and the upper half draw as glyphs, in the colours the cells had.
    for (int b = 1; b < 256; ++b) {
        const int column = (b - 1) % 80 + 1, row = 3 + (b - 1) / 80;
        ASSERT_EQ(uint32_t(screen.At(column, row).glyph), uint32_t(kCp437Glyphs[size_t(b)])) << "byte " << b;
    }
    EXPECT_TRUE(VtScreen::IsRgb(screen.At(27, 3).foreground, kCgaPalette[14]));  // the Escape byte
    EXPECT_EQ(screen.bells(), 0);
    EXPECT_FALSE(screen.used_alternate_screen());
    // The host cursor below the page, shown; nothing drawn under the page.
    EXPECT_EQ(screen.Cursor(), (TextPosition{1, 26}));
    EXPECT_TRUE(screen.cursor_visible());
    for (int row = 26; row <= 30; ++row) EXPECT_EQ(screen.RowText(row), "") << row;
}

TEST(ConsoleOnATerminal, NoColourShowsAttributesAsBoldAndReverse) {
    PtySession run(
        Probe({"colour", "15", "4", "clear", "write", "mono", "colour", "7", "0", "write", "plain", "keys", "1"},
              {{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}));
    ASSERT_TRUE(run.WaitForText("monoplain", kWait));
    run.Send("k");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const VtScreen::Cell mono = run.screen().At(1, 1), plain = run.screen().At(5, 1);
    EXPECT_TRUE(VtScreen::IsDefault(mono.foreground));
    EXPECT_TRUE(VtScreen::IsDefault(mono.background));
    EXPECT_TRUE(mono.bold);
    EXPECT_TRUE(mono.reverse);
    EXPECT_FALSE(plain.bold);
    EXPECT_FALSE(plain.reverse);
}

TEST(ConsoleOnATerminal, KeysArriveAsThePcKeyboardSendsThem) {
    PtySession run(Probe({"keys", "6"}));
    WaitUntilRaw(run);
    run.Send("\x1b[A");  // Up
    run.Send("\x1bp");   // Alt+P
    run.Send("a");
    ASSERT_TRUE(run.WaitForText("key 97", kWait));
    run.Send("\x1b");  // Escape alone, told apart by the pause after it
    const PtySession::Exit exit = run.WaitForExit(kWait);
    EXPECT_EQ(exit.exit_code, 0);
    const char* const lines[] = {"key 0", "key 72", "key 0", "key 25", "key 97", "key 27"};
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(run.screen().RowText(row), lines[row - 1]) << row;
}

TEST(ConsoleOnATerminal, APastedMegabyteIsTakenInAndTheEscapeAfterItKept) {
    PtySession run(Probe({"count"}));
    WaitUntilRaw(run);
    run.Send(std::string(1 << 20, 'x') + "\x1b");
    EXPECT_TRUE(run.WaitForText("counted 1048576", kWait));
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
}

TEST(ConsoleOnATerminal, ASmallWindowShowsWhatFitsAndAResizeRedrawsWhole) {
    PtySession run(Probe({"clear", "write", "top left", "plain", "75", "25", "corner", "keys", "2"}, {}, 80, 25));
    ASSERT_TRUE(run.WaitForText("top left", kWait));
    run.Resize(60, 20);
    ASSERT_TRUE(run.WaitForText("now 60x20", kWait));
    EXPECT_EQ(run.screen().RowText(1), "top left");
    // One cell: room for the notice alone, and keys go on.
    run.Resize(1, 1);
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return s.At(1, 1).reverse; }, kWait));
    run.Send("a");
    run.Resize(80, 25);
    ASSERT_TRUE(run.WaitForText("corner", kWait));
    ASSERT_TRUE(run.WaitForText("top leftkey 97", kWait));
    EXPECT_FALSE(HasRow(run.screen(), "Enlarge"));
    run.Send("b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));
}

TEST(ConsoleOnATerminal, AHugeWindowShowsThePageAtItsTopLeft) {
    PtySession run(Probe({"clear", "plain", "80", "25", "end", "keys", "1"}, {}, 300, 100));
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return s.At(80, 25).glyph == U'e'; }, kWait));
    run.Send("k");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    // The rest of the text stopped at the end of the page; nothing is drawn below it.
    EXPECT_EQ(run.screen().RowText(25), std::string(79, ' ') + "e");
    for (int row = 26; row <= 100; ++row) ASSERT_EQ(run.screen().RowText(row), "") << row;
    EXPECT_EQ(run.screen().Cursor(), (TextPosition{1, 26}));
}

// Every break ends the run through its exit procedures with the terminal
// given back and the page, the exit procedure's line on it, left visible;
// so does every other signal that would end the process, which then ends it.
TEST(ConsoleOnATerminal, BreaksEndTheRunCleanly) {
    struct Case {
        std::string what;
        std::function<void(PtySession&)> act;
        int exit_code, signal;
    };
    std::vector<Case> cases = {
        {"Ctrl+C", [](PtySession& run) { run.Send("\x03"); }, 130, 0},
        {"SIGINT", [](PtySession& run) { run.Signal(SIGINT); }, 130, 0},
    };
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                       SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        cases.push_back(
            {"signal " + std::to_string(signal), [signal](PtySession& run) { run.Signal(signal); }, -1, signal});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto dump = dir.path() / "page.bin";
        PtySession run(Probe({"exitproc", "cleaned up", "clear", "write", "running", "keys", "1"},
                             {{"KORVANE_PAGE_DUMP", dump.string()}}));
        ASSERT_TRUE(run.WaitForText("running", kWait));
        ExpectRawWhileRunning(run);
        c.act(run);
        const PtySession::Exit exit = run.WaitForExit(kWait);
        EXPECT_EQ(exit.exit_code, c.exit_code);
        EXPECT_EQ(exit.signal, c.signal);
        EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));
        EXPECT_EQ(run.screen().RowText(1), "runningcleaned up");
        EXPECT_EQ(run.screen().Cursor(), (TextPosition{1, 26}));
        EXPECT_TRUE(run.screen().cursor_visible());
        const std::string page = ReadFile(dump);
        ASSERT_EQ(page.size(), 4000u);
        EXPECT_EQ(page.substr(14, 2), "c\x07");
    }
}

// A signal the program was started with ignored (nohup, a background job)
// stays ignored.
TEST(ConsoleOnATerminal, ASignalIgnoredAtStartStaysIgnored) {
    PtySpec launch = Probe({"clear", "write", "running", "keys", "1"});
    launch.args.insert(launch.args.begin(), {"-c", "trap '' USR1; exec \"$0\" \"$@\"", launch.program});
    launch.program = "/bin/sh";
    PtySession run(launch);
    ASSERT_TRUE(run.WaitForText("running", kWait));
    run.Signal(SIGUSR1);
    run.Send("k");
    const PtySession::Exit exit = run.WaitForExit(kWait);
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_TRUE(HasRow(run.screen(), "runningkey 107"));
}

TEST(ConsoleOnATerminal, AClosedTerminalEndsTheRunAsAHangUp) {
    TempDir dir;
    const auto dump = dir.path() / "page.bin";
    PtySession run(Probe({"clear", "write", "running", "poll"}, {{"KORVANE_PAGE_DUMP", dump.string()}}));
    ASSERT_TRUE(run.WaitForText("running", kWait));
    run.HangUp();
    const PtySession::Exit exit = run.WaitForExit(kWait);
    EXPECT_EQ(exit.signal, SIGHUP);
    EXPECT_EQ(ReadFile(dump).substr(0, 4), "r\x07u\x07");
}

// The player itself, playing a song that ends only when it is stopped: its
// screen, and the terminal given back whichever way it ends.
TEST(ConsoleOnATerminal, ThePlayerGivesTheTerminalBackAtEveryEnd) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    struct Case {
        const char* what;
        std::function<void(PtySession&)> act;
        int exit_code, signal;
        const char* last_line;
    };
    const Case cases[] = {
        {"Escape", [](PtySession& run) { run.Send("\x1b"); }, 0, 0, "You have Pressed Escape"},
        {"Ctrl+C", [](PtySession& run) { run.Send("\x03"); }, 130, 0, "Playing"},
        {"SIGTERM", [](PtySession& run) { run.Signal(SIGTERM); }, -1, SIGTERM, "Playing"},
        {"SIGQUIT", [](PtySession& run) { run.Signal(SIGQUIT); }, -1, SIGQUIT, "Playing"},
        {"SIGUSR1", [](PtySession& run) { run.Signal(SIGUSR1); }, -1, SIGUSR1, "Playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySpec launch;
        launch.program = PROGRAM_KORVANE;
        launch.args = {"long.cmf"};
        launch.env = {{"KORVANE_AUDIO", "none"}};
        launch.cwd = dir.path().string();
        launch.rows = 30;
        PtySession run(launch);
        ASSERT_TRUE(run.WaitForText("Playing", kWait));
        ExpectRawWhileRunning(run);
        c.act(run);
        const PtySession::Exit exit = run.WaitForExit(kWait);
        EXPECT_EQ(exit.exit_code, c.exit_code);
        EXPECT_EQ(exit.signal, c.signal);
        EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));
        EXPECT_TRUE(HasRow(run.screen(), c.last_line));
        EXPECT_TRUE(run.screen().cursor_visible());
        EXPECT_EQ(run.screen().Cursor(), (TextPosition{1, 26}));
    }
}

// Standard input redirected from a device (</dev/null, or closed) leaves the
// keyboard on the controlling terminal: keys still work, raw and unechoed,
// and the terminal gets its modes back at the end.
TEST(ConsoleOnATerminal, KeysComeFromTheTerminalWhenStandardInputIsRedirected) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    for (const char* redirection : {"</dev/null", "<&-"}) {
        SCOPED_TRACE(redirection);
        PtySpec launch;
        launch.program = "/bin/sh";
        launch.args = {"-c", std::string("exec \"$0\" \"$@\" ") + redirection, PROGRAM_KORVANE, "long.cmf"};
        launch.env = {{"KORVANE_AUDIO", "none"}};
        launch.cwd = dir.path().string();
        launch.rows = 30;
        PtySession run(launch);
        ASSERT_TRUE(run.WaitForText("Playing", kWait));
        ASSERT_TRUE(IsRaw(run.ModeNow()));
        run.Send("zz\x1b");
        const PtySession::Exit exit = run.WaitForExit(kWait);
        EXPECT_EQ(exit.exit_code, 0);
        EXPECT_TRUE(HasRow(run.screen(), "You have Pressed Escape"));
        EXPECT_FALSE(HasRow(run.screen(), "zz"));
        EXPECT_TRUE(SameMode(run.mode_before(), run.ModeNow()));
    }
}

// SIGKILL cannot be handled: the shell gives the terminal its modes back,
// and what it prints then wraps at the edge as it did before the run. The
// page filled the window without scrolling.
TEST(ConsoleOnATerminal, AKilledPlayerLeavesATerminalThatWraps) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    PtySpec launch;
    launch.program = PROGRAM_KORVANE;
    launch.args = {"long.cmf"};
    launch.env = {{"KORVANE_AUDIO", "none"}};
    launch.cwd = dir.path().string();
    PtySession run(launch);
    ASSERT_TRUE(run.WaitForText("Playing", kWait));
    EXPECT_NE(run.screen().RowText(1).find("KORVANE"), std::string::npos);
    run.Signal(SIGKILL);
    EXPECT_EQ(run.WaitForExit(kWait).signal, SIGKILL);

    VtScreen after(25, 80);
    after.Feed(run.output());
    after.Feed("\x1b[0m\x1b[12;1H" + std::string(81, '$'));
    EXPECT_EQ(after.RowText(12), std::string(80, '$'));
    EXPECT_EQ(after.RowText(13).substr(0, 1), "$");
}

}  // namespace
