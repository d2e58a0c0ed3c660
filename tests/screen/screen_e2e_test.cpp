// The information screen as a user sees it: the player binary on a
// pseudo-terminal, a terminal emulator reading the screen back cell by cell
// in its colours, and the text page the same run leaves (KORVANE_PAGE_DUMP).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "painted_page.h"
#include "platform/console/colours.h"
#include "platform/code_page/cp437.h"
#include "pty_session.h"
#include "read_file.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

using namespace std::chrono_literals;
using korvane_test::PtySession;
using korvane_test::PtySpec;
using korvane_test::VtScreen;
using painted_page::Page;

// Only a program that never gets there makes a test wait this long.
constexpr auto kWait = 60s;

// One note at 96 ticks a second: 12 seconds of song, 1.5 at the driver's
// eightfold speed.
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
    size_t Song(const std::string& path, const char* score) const {
        return size_t(std::filesystem::file_size(WriteSong(dir_, path, score)));
    }

    PtySpec Run(const std::string& song_name) const {
        PtySpec launch;
        launch.program = "/usr/bin/faketime";
        launch.args = {"-f", kFrozenTime, PROGRAM_KORVANE, song_name};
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

    // The fields of a song in a subdirectory of the working directory, named
    // with a backslash as DOS names it.
    static Page Playing(size_t size) {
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
        return playing;
    }

    // `page` from row 1 on, `lines` written over it in `attribute`.
    static Page WithLines(Page page, const std::vector<std::string>& lines, uint8_t attribute) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const int row = int(i) + 1;
            page.Put(1, row, lines[i]);
            for (int column = 1; column <= int(lines[i].size()); ++column)
                page.bytes[Page::Offset(column, row) + 1] = attribute;
        }
        return page;
    }

    // The run ended with exit code 0, the terminal showing `ended` and the
    // page dump holding it.
    void ExpectEndedOn(PtySession& run, const Page& ended) {
        const PtySession::Exit exit = run.WaitForExit(kWait);
        EXPECT_EQ(exit.exit_code, 0);
        EXPECT_FALSE(exit.timed_out);
        std::string differences;
        EXPECT_TRUE(Shows(run.screen(), ended, &differences)) << differences;

        const std::string dump = ReadFile(dir_.path() / "page.bin");
        ASSERT_EQ(dump.size(), 4000u);
        Page dumped;
        std::copy(dump.begin(), dump.end(), dumped.bytes.begin());
        EXPECT_EQ(painted_page::Differences(ended, dumped), "");
    }

    TempDir dir_;
};

// The screen is read while the music plays on, then Escape ends the run.
TEST_F(ScreenOnATerminal, ShowsThePaintedAndFilledScreenWhilePlaying) {
    const Page playing = Playing(Song("MUSIC/SONG.CMF", kEndlessScore));
    PtySession run(Run("MUSIC\\SONG.CMF"));
    std::string differences;
    ASSERT_TRUE(run.WaitFor([&](const VtScreen& screen) { return Shows(screen, playing); }, kWait))
        << (Shows(run.screen(), playing, &differences), differences);
    run.Send("\x1b");

    // The end time, then the Escape line and the farewell over the title bar
    // in white on black.
    Page ended = playing;
    ended.Put(17, 17, kTime);
    ExpectEndedOn(run, WithLines(ended, {"You have Pressed Escape", kFarewell}, 0x0F));
}

// Music that ends by itself: the farewell in the colours the console started with.
TEST_F(ScreenOnATerminal, LeavesTheFarewellPageWhenTheSongEnds) {
    Page ended = Playing(Song("MUSIC/SONG.CMF", kSong));
    ended.Put(17, 17, kTime);
    PtySession run(Run("MUSIC\\SONG.CMF"));
    ExpectEndedOn(run, WithLines(ended, {kFarewell}, 0x07));
}

}  // namespace
