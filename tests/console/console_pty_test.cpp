// The console on a real terminal: the probe program runs on a
// pseudo-terminal and a terminal emulator reads its screen back.
#include <gtest/gtest.h>

#include <csignal>

#include "pty_session.h"

namespace {

using namespace std::chrono_literals;
using korvane_test::PtySession;
using korvane_test::PtySpec;

PtySpec Probe(std::vector<std::string> steps, std::map<std::string, std::string> env = {}) {
    PtySpec spec;
    spec.program = KORVANE_CONSOLE_PROBE;
    spec.args = std::move(steps);
    spec.env = std::move(env);
    return spec;
}

TEST(ConsoleOnATerminal, LinesThenThePage) {
    PtySession run(Probe({"line", "hello", "keys", "1", "clear", "write", "page text", "keys", "1"}));
    ASSERT_TRUE(run.WaitForText("hello", 5s));
    EXPECT_FALSE(korvane_test::SameMode(run.mode_before(), run.ModeNow()));
    run.Send("a");
    ASSERT_TRUE(run.WaitForText("page text", 5s));
    run.Send("b");
    const PtySession::Exit exit = run.WaitForExit(5s);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_TRUE(korvane_test::SameMode(run.mode_before(), run.ModeNow()));
}

}  // namespace
