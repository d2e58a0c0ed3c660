// The information screen as a user sees it: the player binary on a
// pseudo-terminal, a terminal emulator reading the screen back cell by cell
// in its colours, and the text page the same run leaves (KORVANE_PAGE_DUMP).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "painted_page.h"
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

// The glyph a byte of the page is on a UTF-8 terminal.
char32_t Utf8Glyph(uint8_t byte) { return platform::kCp437Glyphs[byte]; }

// Whether the terminal shows `page`: every glyph, its exact colours, no blink.
bool Shows(const VtScreen& screen, const Page& page, std::string* differences = nullptr,
           char32_t (*glyph_of)(uint8_t) = Utf8Glyph) {
    int wrong = 0;
    std::ostringstream out;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const VtScreen::Cell cell = screen.At(column, row);
            const uint8_t attribute = page.Attribute(column, row);
            const char32_t glyph = glyph_of(page.Character(column, row));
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

    PtySpec Run(const std::string& song_name, const std::string& locale = "C.UTF-8") const {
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
                      {"SOUND", "C:\\SB16"},
                      {"LANG", locale}};
        launch.cwd = dir_.path().string();
        // One row more than the page, so the line end at exit scrolls nothing.
        launch.rows = 26;
        return launch;
    }

    // The fields of a song in a subdirectory of the working directory, named
    // with a backslash as DOS names it.
    static Page Playing(size_t size, const std::string& name = "SONG") {
        Page playing = painted_page::Picture();
        playing.Put(10, 5, name);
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

// The lines over the top of the page stay in view after the run on a
// window of the page's height or one row less, the shell's next line going
// to the first blank row at the bottom; the notice asking for a larger
// window goes with the run. With no file named, the screen was cleared
// for two lines; after Escape the information screen is under them.
TEST_F(ScreenOnATerminal, TheLastLinesStayInViewOnAWindowThePageFills) {
    Song("MUSIC/SONG.CMF", kEndlessScore);
    const struct {
        std::string song, first_line;
        int rows, cursor_row;
    } cases[] = {
        {"", "You didn't Specify A File Name", 25, 3},
        {"", "You didn't Specify A File Name", 24, 3},
        {"MUSIC\\SONG.CMF", "You have Pressed Escape", 25, 25},
        {"MUSIC\\SONG.CMF", "You have Pressed Escape", 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song + " " + std::to_string(c.rows));
        PtySpec launch = Run(c.song);
        if (c.song.empty()) launch.args.pop_back();
        launch.rows = c.rows;
        PtySession run(launch);
        if (!c.song.empty()) {
            ASSERT_TRUE(run.WaitForText("Playing", kWait));
            run.Send("\x1b");
        }
        EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
        const VtScreen& screen = run.screen();
        EXPECT_TRUE(screen.RowText(1).starts_with(c.first_line)) << screen.RowText(1);
        EXPECT_TRUE(screen.RowText(2).starts_with(kFarewell)) << screen.RowText(2);
        for (int row = 1; row <= c.rows; ++row) {
            EXPECT_EQ(screen.RowText(row).find("Enlarge"), std::string::npos) << row;
        }
        EXPECT_EQ(screen.Cursor(), (platform::TextPosition{1, c.cursor_row}));
        EXPECT_EQ(screen.RowText(c.cursor_row), "");
    }
}

// The glyphs of the information screen on a terminal whose locale's set is
// ASCII: lines from the terminal's line-drawing set, the rest like-looking
// ASCII.
char32_t AsciiGlyph(uint8_t byte) {
    switch (byte) {
        case 0xDB: return U'#';  // full block
        case 0xB2: return U'#';  // the shades
        case 0xB1: return U':';
        case 0xB0: return U'.';
        case 0xAF: return U'>';  // the caption marks
        case 0xAE: return U'<';
        case 0x9A: return U'U';  // U with diaeresis
        default: return byte < 0x80 ? char32_t(byte) : platform::kCp437Glyphs[byte];
    }
}

// Under the C locale the page goes out in ASCII and the terminal's
// line-drawing set: no byte with the top bit set, none a terminal in an
// 8-bit mode would read as a control.
TEST_F(ScreenOnATerminal, UnderTheCLocaleThePageIsAsciiAndLineDrawing) {
    const Page playing = Playing(Song("MUSIC/S\u00dcNG.CMF", kEndlessScore), "S\x9ANG");
    PtySession run(Run("MUSIC\\S\u00dcNG.CMF", "C"));
    std::string differences;
    ASSERT_TRUE(run.WaitFor([&](const VtScreen& screen) { return Shows(screen, playing, nullptr, AsciiGlyph); }, kWait))
        << (Shows(run.screen(), playing, &differences, AsciiGlyph), differences);
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const std::string& sent = run.output();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
}

}  // namespace
