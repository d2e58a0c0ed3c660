// The information screen as a user sees it: the player binary on a
// pseudo-terminal, a terminal emulator reading the screen back cell by cell
// in its colours, and the text page the same run leaves (KORVANE_PAGE_DUMP).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/temp_dir.h"
#include "cmf_score.h"
#include "painted_page.h"
#include "platform/console/colours.h"
#include "platform/console/cp437.h"
#include "pty_session.h"
#include "run_process.h"

namespace {

using namespace std::chrono_literals;
using korvane_test::PtySession;
using korvane_test::PtySpec;
using korvane_test::VtScreen;
using painted_page::Page;

// One long note at 96 ticks a second: 12 seconds of song, 1.5 at the
// driver's eightfold speed, long enough to read the screen while it plays.
const char* const kSong =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "note 0 0 C4 1152\n";

// The clock stands still at this moment for the whole run, so the start
// and end times are known; the 25th of December 2026 is a Friday.
const char* const kFrozenTime = "2026-12-25 10:00:00";
const std::string kTime = "10:00:00 a.m.";
const std::string kFarewell = "Hope the rest of your Friday is Good";

// Whether the terminal shows `page`: every glyph, its exact colours, no blink.
bool Shows(const VtScreen& screen, const Page& page, std::string* differences = nullptr) {
    int wrong = 0;
    std::ostringstream out;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const VtScreen::Cell cell = screen.At(column, row);
            const uint8_t attribute = page.Attribute(column, row);
            const char32_t glyph = platform::kCp437Glyphs[page.Character(column, row)];
            const bool right = cell.glyph == glyph && !cell.blink && !cell.reverse &&
                               VtScreen::IsRgb(cell.foreground, platform::kCgaPalette[attribute & 0x0F]) &&
                               VtScreen::IsRgb(cell.background, platform::kCgaPalette[(attribute >> 4) & 0x07]);
            if (right) continue;
            if (differences && ++wrong <= 12) {
                out << "(" << column << ", " << row << "): expected U+" << std::hex << uint32_t(glyph) << " in 0x"
                    << int(attribute) << ", shown U+" << uint32_t(cell.glyph) << std::dec
                    << (cell.glyph == glyph ? " in other colours\n" : "\n");
            }
            if (!differences) return false;
        }
    }
    if (differences) *differences = out.str() + (wrong > 12 ? std::to_string(wrong) + " cells differ in all\n" : "");
    return wrong == 0;
}

class ScreenOnATerminal : public testing::Test {
protected:
    // Writes the song under a subdirectory of the run's working directory and
    // gives its size.
    size_t WriteSong(const std::string& path) {
        const cmfscore::Result song = cmfscore::CompileScore(kSong);
        EXPECT_EQ(song.error, "");
        dir_.Write(path, song.bytes);
        return song.bytes.size();
    }

    PtySpec Run(const std::string& song_name) const {
        PtySpec launch;
        launch.program = "/usr/bin/faketime";
        launch.args = {"-f", kFrozenTime, BuiltProgram("korvane"), song_name};
        // The steady clock stays real, so the driver keeps time; faketime
        // preloads its library ahead of a sanitizer build's runtime.
        launch.env = {{"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                    {"KORVANE_AUDIO", "none"},
                    {"KORVANE_SPEED", "8"},
                    {"KORVANE_PAGE_DUMP", (dir_.path() / "page.bin").string()},
                    {"COLORTERM", "truecolor"},
                    {"BLASTER", "A220 I5 D1 T3"},
                    {"SOUND", "C:\\SB16"}};
        launch.cwd = dir_.path().string();
        // One row more than the page, so the line end at exit scrolls nothing.
        launch.rows = 26;
        return launch;
    }

    std::vector<uint8_t> PageDump() const {
        std::ifstream dump(dir_.path() / "page.bin", std::ios::binary);
        return {std::istreambuf_iterator<char>(dump), {}};
    }

    TempDir dir_;
};

TEST_F(ScreenOnATerminal, ShowsThePaintedAndFilledScreenAndLeavesItsExactPage) {
    const size_t size = WriteSong("MUSIC/SONG.CMF");

    // The fields of a song in a subdirectory of the working directory, named
    // with a backslash as DOS names it.
    Page playing = painted_page::Picture();
    playing.Put(10, 5, "SONG");
    playing.Put(10, 6, std::to_string(size));
    playing.Put(11, 7, "Current");
    playing.Put(15, 8, "MUSIC");
    playing.Put(54, 5, "220");
    playing.Put(48, 6, "5");
    playing.Put(62, 7, "1");
    playing.Put(55, 8, "C:\\SB16");
    playing.Put(20, 16, "12/25/2026");
    playing.Put(20, 18, kTime);

    // At the end: the end time, then the farewell over the title bar in the
    // colours the console started with.
    Page ended = playing;
    ended.Put(17, 17, kTime);
    ended.Put(1, 1, kFarewell);
    for (int column = 1; column <= int(kFarewell.size()); ++column) {
        ended.bytes[Page::Offset(column, 1) + 1] = 0x07;
    }

    PtySession run(Run("MUSIC\\SONG.CMF"));
    std::string differences;
    EXPECT_TRUE(run.WaitFor([&](const VtScreen& screen) { return Shows(screen, playing); }, 5s))
        << (Shows(run.screen(), playing, &differences), differences);

    const PtySession::Exit exit = run.WaitForExit(10s);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_FALSE(exit.timed_out);
    EXPECT_TRUE(Shows(run.screen(), ended, &differences)) << differences;

    const std::vector<uint8_t> dump = PageDump();
    ASSERT_EQ(dump.size(), 4000u);
    Page dumped;
    std::copy(dump.begin(), dump.end(), dumped.bytes.begin());
    EXPECT_EQ(painted_page::Differences(ended, dumped), "");
}

}  // namespace
