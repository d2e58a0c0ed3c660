#include "platform/console/frame_renderer.h"

#include <gtest/gtest.h>

#include "platform/code_page/cp437.h"
#include "test_page.h"
#include "vterm_screen.h"

namespace platform {
namespace {

using korvane_test::TestPage;
using korvane_test::VtScreen;

// A terminal and the renderer's view of it, frame after frame.
struct Terminal {
    Terminal(int columns, int rows, ColourMode mode) : screen(rows, columns), size{columns, rows}, mode(mode) {}

    std::string Frame(const TextPage& page, TextPosition cursor = {1, 1}) {
        std::string bytes;
        RenderFrame(page, cursor, size, mode, charset, view, bytes);
        screen.Feed(bytes);
        return bytes;
    }

    VtScreen screen;
    TerminalSize size;
    ColourMode mode;
    TerminalView view;
    TerminalCharset charset;
};

TextPage BlankPage(uint8_t attribute = 0x07) {
    TextPage page{};
    for (size_t i = 0; i < page.size(); i += 2) {
        page[i] = ' ';
        page[i + 1] = attribute;
    }
    return page;
}

void ExpectColours(const VtScreen::Cell& cell, uint8_t attribute, ColourMode mode, const std::string& where) {
    const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    EXPECT_EQ(cell.blink, (attribute & 0x80) != 0) << where;
    switch (mode) {
        case ColourMode::kAnsi16:
            EXPECT_TRUE(VtScreen::IsIndex(cell.foreground, kAnsiFromCga[fg & 7] + (fg & 8))) << where;
            EXPECT_TRUE(VtScreen::IsIndex(cell.background, kAnsiFromCga[bg])) << where;
            break;
        case ColourMode::kTrueColour:
            EXPECT_TRUE(VtScreen::IsRgb(cell.foreground, kCgaPalette[size_t(fg)])) << where;
            EXPECT_TRUE(VtScreen::IsRgb(cell.background, kCgaPalette[size_t(bg)])) << where;
            break;
        case ColourMode::kMonochrome:
            EXPECT_TRUE(VtScreen::IsDefault(cell.foreground) && VtScreen::IsDefault(cell.background)) << where;
            EXPECT_EQ(cell.reverse, bg != 0) << where;
            EXPECT_EQ(cell.bold, (fg & 8) != 0) << where;
            break;
    }
}

// Every byte value and every attribute, in each colour mode, read back
// from a terminal emulator: the glyph, its colours, and nothing a control
// byte could do (no bell, no movement, no scrolling).
TEST(ConsoleFrame, AWholePageShowsEveryGlyphInItsColours) {
    for (ColourMode mode : {ColourMode::kAnsi16, ColourMode::kTrueColour, ColourMode::kMonochrome}) {
        Terminal terminal(80, 30, mode);
        const TextPage page = TestPage();
        terminal.Frame(page, {5, 3});
        for (int row = 1; row <= kTextRows; ++row) {
            for (int column = 1; column <= kTextColumns; ++column) {
                const size_t at = CellOffset(column, row);
                const std::string where =
                    "mode " + std::to_string(int(mode)) + " cell " + std::to_string(column) + "," + std::to_string(row);
                const VtScreen::Cell cell = terminal.screen.At(column, row);
                const char32_t expected = page[at] == 0 ? U' ' : kCp437Glyphs[page[at]];
                EXPECT_EQ(uint32_t(cell.glyph), uint32_t(expected)) << where;
                ExpectColours(cell, page[at + 1], mode, where);
            }
        }
        EXPECT_EQ(terminal.screen.bells(), 0);
        EXPECT_EQ(terminal.screen.Cursor(), (TextPosition{5, 3}));
        EXPECT_TRUE(terminal.screen.cursor_visible());
        EXPECT_FALSE(terminal.screen.used_alternate_screen());
        for (int row = kTextRows + 1; row <= 30; ++row) EXPECT_EQ(terminal.screen.RowText(row), "");
    }
}

TEST(ConsoleFrame, TheFirstFramePutsTheShellsLinesIntoTheScrollback) {
    Terminal terminal(80, 25, ColourMode::kAnsi16);
    terminal.screen.Feed("$ korvane song.cmf\r\n");
    terminal.Frame(BlankPage(0x1F));
    ASSERT_FALSE(terminal.screen.scrollback().empty());
    EXPECT_EQ(terminal.screen.scrollback().front(), "$ korvane song.cmf");
    EXPECT_EQ(terminal.screen.RowText(1), "");
    ExpectColours(terminal.screen.At(80, 25), 0x1F, ColourMode::kAnsi16, "bottom right");
}

TEST(ConsoleFrame, AChangedCellIsSentAloneAndAnUnchangedPageSendsNothing) {
    Terminal terminal(80, 25, ColourMode::kTrueColour);
    TextPage page = TestPage();
    terminal.Frame(page);
    const size_t scrolled = terminal.screen.scrollback().size();

    EXPECT_EQ(terminal.Frame(page), "");

    const auto change = [&](int column, int row, uint8_t character, uint8_t attribute) {
        page[CellOffset(column, row)] = character;
        page[CellOffset(column, row) + 1] = attribute;
        return terminal.Frame(page);
    };
    // A character in the colours the terminal already draws in; then one in
    // new colours; then the bottom-right cell, which must not scroll.
    EXPECT_LT(change(40, 12, 'X', terminal.view.pen.value()).size(), 64u);
    EXPECT_LT(change(10, 3, 'Y', 0x1E).size(), 64u);
    EXPECT_LT(change(80, 25, 0xDB, 0x4F).size(), 64u);
    EXPECT_EQ(terminal.screen.scrollback().size(), scrolled);
    for (int row = 1; row <= kTextRows; ++row) {
        for (int column = 1; column <= kTextColumns; ++column) {
            const size_t at = CellOffset(column, row);
            const char32_t expected = page[at] == 0 ? U' ' : kCp437Glyphs[page[at]];
            ASSERT_EQ(uint32_t(terminal.screen.At(column, row).glyph), uint32_t(expected)) << column << "," << row;
        }
    }
    EXPECT_EQ(terminal.screen.Cursor(), (TextPosition{1, 1}));
}

TEST(ConsoleFrame, CursorMovesAloneAndHidesOutsideTheShownPage) {
    Terminal terminal(60, 20, ColourMode::kAnsi16);
    const TextPage page = BlankPage();
    terminal.Frame(page, {3, 4});
    EXPECT_EQ(terminal.Frame(page, {7, 5}), "\x1b[5;7H");
    EXPECT_EQ(terminal.screen.Cursor(), (TextPosition{7, 5}));
    terminal.Frame(page, {70, 5});
    EXPECT_FALSE(terminal.screen.cursor_visible());
    terminal.Frame(page, {1, 22});
    EXPECT_FALSE(terminal.screen.cursor_visible());
    terminal.Frame(page, {1, 2});
    EXPECT_TRUE(terminal.screen.cursor_visible());
}

// A small terminal shows the top left of the page, clipped, and a notice
// on its last row; nothing of the hidden cells lands in the last column.
TEST(ConsoleFrame, ASmallTerminalShowsWhatFitsAndAsksForMore) {
    Terminal terminal(60, 20, ColourMode::kAnsi16);
    TextPage page = BlankPage();
    for (int row = 1; row <= kTextRows; ++row) {
        for (int column = 1; column <= kTextColumns; ++column) page[CellOffset(column, row)] = column > 60 ? '#' : '.';
    }
    terminal.Frame(page);
    for (int row = 1; row <= 19; ++row) EXPECT_EQ(terminal.screen.RowText(row), std::string(60, '.')) << row;
    EXPECT_NE(terminal.screen.RowText(20).find("80x25"), std::string::npos);
    EXPECT_NE(terminal.screen.RowText(20).find("60x20"), std::string::npos);

    // Narrow but tall: the notice goes below the page.
    Terminal tall(60, 30, ColourMode::kAnsi16);
    tall.Frame(page);
    EXPECT_EQ(tall.screen.RowText(25), std::string(60, '.'));
    EXPECT_NE(tall.screen.RowText(26).find("80x25"), std::string::npos);

    // Wide but short: whole rows, the notice on the last one.
    Terminal wide(100, 24, ColourMode::kAnsi16);
    wide.Frame(page);
    EXPECT_EQ(wide.screen.RowText(23), std::string(60, '.') + std::string(20, '#'));
    EXPECT_NE(wide.screen.RowText(24).find("100x24"), std::string::npos);
}

TEST(ConsoleFrame, TinyAndHugeTerminalsWork) {
    Terminal tiny(1, 1, ColourMode::kAnsi16);
    tiny.Frame(TestPage(), {1, 1});
    EXPECT_EQ(tiny.screen.Cursor(), (TextPosition{1, 1}));
    EXPECT_FALSE(tiny.screen.cursor_visible());  // the one row is the notice

    Terminal huge(300, 100, ColourMode::kTrueColour);
    const TextPage page = TestPage();
    huge.Frame(page, {80, 25});
    EXPECT_EQ(uint32_t(huge.screen.At(80, 25).glyph), uint32_t(kCp437Glyphs[page[CellOffset(80, 25)]]));
    EXPECT_EQ(huge.screen.RowText(26), "");
    EXPECT_EQ(huge.screen.Cursor(), (TextPosition{80, 25}));
}

TEST(ConsoleFrame, AResizeRedrawsWhole) {
    Terminal terminal(80, 25, ColourMode::kAnsi16);
    const TextPage page = TestPage();
    terminal.Frame(page);
    // What a terminal may do to its screen on a resize.
    terminal.screen.Feed("\x1b[H\x1b[2Jjunk");
    terminal.screen.Resize(30, 100);
    terminal.size = {100, 30};
    terminal.Frame(page);
    for (int row = 1; row <= kTextRows; ++row) {
        const size_t at = CellOffset(1, row);
        EXPECT_EQ(uint32_t(terminal.screen.At(1, row).glyph), uint32_t(page[at] == 0 ? U' ' : kCp437Glyphs[page[at]]));
    }
}

// Frames alone, as a player killed mid-run leaves them (nothing of the
// leaving sent), keep the terminal wrapping: the shell's next lines do not
// pile up in the last column.
TEST(ConsoleFrame, FramesLeaveTheTerminalWrapping) {
    Terminal terminal(80, 25, ColourMode::kAnsi16);
    terminal.Frame(TestPage(), {80, 25});
    const size_t scrolled = terminal.screen.scrollback().size();
    terminal.screen.Feed("\x1b[0m\x1b[12;1H" + std::string(81, 'x'));
    EXPECT_EQ(terminal.screen.RowText(12), std::string(80, 'x'));
    EXPECT_EQ(terminal.screen.RowText(13).substr(0, 1), "x");
    EXPECT_EQ(terminal.screen.scrollback().size(), scrolled);
}

TEST(ConsoleFrame, LeavingPutsTheCursorBelowThePageWithWrapOn) {
    Terminal terminal(80, 30, ColourMode::kAnsi16);
    terminal.Frame(TestPage(), {10, 10});
    terminal.screen.Feed(LeavePageBytes(terminal.size, kTextRows));
    EXPECT_EQ(terminal.screen.Cursor(), (TextPosition{1, 26}));
    EXPECT_TRUE(terminal.screen.cursor_visible());
    // What the shell prints next wraps at the edge again.
    terminal.screen.Feed(std::string(81, 'x'));
    EXPECT_EQ(terminal.screen.RowText(27), "x");
    EXPECT_TRUE(VtScreen::IsDefault(terminal.screen.At(1, 27).background));
}

}  // namespace
}  // namespace platform
