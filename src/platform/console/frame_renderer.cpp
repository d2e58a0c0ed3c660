/*
 * Turns the text page into escape sequences and glyphs appended to a string; sending them is left
 * to the caller. RenderFrame redraws everything when the view is not current or the size or colour
 * mode differs, and otherwise compares the page with the cells recorded in the view and sends runs
 * of changed ones. Both paths write through Frame, which drops cursor moves and colour changes the
 * terminal does not need. The view is updated as if the bytes had arrived, so they must reach the
 * terminal complete and in order.
 */
#include "platform/console/frame_renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {
namespace {

// Unchanged cells between two changed ones are sent again when that is
// shorter than a cursor move.
constexpr int kBridge = 3;

void AppendNumber(std::string& out, int value) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The sequence takes the row first, and a missing column means 1: column 1 of row 5 is ESC[5H,
// column 10 is ESC[5;10H.
void AppendCursorTo(std::string& out, int column, int row) {
    out += "\x1b[";
    AppendNumber(out, row);
    if (column != 1) {
        out += ';';
        AppendNumber(out, column);
    }
    out += 'H';
}

class Frame {
public:
    Frame(PageView page, TerminalSize size, ColourMode mode, const TerminalCharset& charset, TerminalView& view,
          std::string& out)
        : page_(page), size_(size), mode_(mode), charset_(charset), view_(view), out_(out) {}

    void HideCursor() {
        if (!view_.cursor_shown) return;
        out_ += "\x1b[?25l";
        view_.cursor_shown = false;
    }

    // A move within a known row needs just the column: once cells up to column 12 of row 5 are
    // out, going to column 20 sends ESC[20G, and going to column 13 sends nothing.
    void MoveTo(int column, int row) {
        if (at_ && at_->row == row && at_->column == column) return;
        if (at_ && at_->row == row) {
            out_ += "\x1b[";
            AppendNumber(out_, column);
            out_ += 'G';
        } else {
            AppendCursorTo(out_, column, row);
        }
        at_ = TextPosition{column, row};
    }

    // Cells `first` to `last` of page row `row`, on the same terminal row.
    void PutCells(int row, int first, int last) {
        HideCursor();
        MoveTo(first, row);
        // Written in place: room for a colour change and a glyph per cell,
        // and for leaving the line-drawing set at the end; the unused rest
        // cut off after.
        const size_t start = out_.size();
        out_.resize(start + size_t(last - first + 1) * (kSgrRoom + TerminalCharset::kMostGlyphBytes) +
                    TerminalCharset::kMostEndBytes);
        // A raw pointer into out_, so nothing may grow the string until the resize below has cut
        // it to length.
        char* at = out_.data() + start;
        bool line_drawing = false;
        for (int column = first; column <= last; ++column) {
            const size_t cell = CellOffset(column, row);
            const uint8_t attribute = page_[cell + 1];
            if (view_.pen != attribute) {
                at = WriteSgr(at, view_.pen, attribute, mode_);
                view_.pen = attribute;
            }
            at = charset_.PutGlyph(at, page_[cell], line_drawing);
        }
        at = TerminalCharset::EndLineDrawing(at, line_drawing);
        out_.resize(size_t(at - out_.data()));
        // A cell written in the terminal's last column leaves its cursor
        // waiting to wrap; the next cell is placed afresh, so nothing ever
        // wraps or scrolls.
        if (last < size_.columns) {
            at_ = TextPosition{last + 1, row};
        } else {
            at_.reset();
        }
        wrote_ = true;
    }

    // Raw bytes may move the cursor or change colours, so both are forgotten: the next move is
    // absolute and the next cell sends its colour.
    void PutRaw(std::string_view bytes) {
        out_ += bytes;
        at_.reset();
        view_.pen.reset();
    }

    void PlaceCursor(TextPosition cursor, const PageLayout& layout) {
        if (cursor.column > layout.columns || cursor.row > layout.rows) {
            HideCursor();
            return;
        }
        // With the cursor visible in place and no cells written, nothing is sent, which keeps an
        // unchanged frame empty.
        if (view_.cursor_shown && !wrote_ && view_.cursor_at == cursor) return;
        MoveTo(cursor.column, cursor.row);
        if (!view_.cursor_shown) out_ += "\x1b[?25h";
        view_.cursor_shown = true;
        view_.cursor_at = cursor;
    }

private:
    PageView page_;
    TerminalSize size_;
    ColourMode mode_;
    const TerminalCharset& charset_;
    TerminalView& view_;
    std::string& out_;
    std::optional<TextPosition> at_;  // the terminal cursor, while known
    bool wrote_ = false;
};

std::string NoticeText(TerminalSize size) {
    // Short, so that most small windows show all of it.
    std::string text =
        " Enlarge the window to 80x25 (now " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ") ";
    // Pads or cuts to the full width, so 20 columns show " Enlarge the window ". The width must
    // not be negative, as the cast would make it huge.
    text.resize(size_t(size.columns), ' ');
    return text;
}

bool CellChanged(PageView page, const TextPage& shown, int column, int row) {
    const size_t at = CellOffset(column, row);
    return page[at] != shown[at] || page[at + 1] != shown[at + 1];
}

}  // namespace

PageLayout LayoutFor(TerminalSize size) {
    size.columns = std::max(size.columns, 1);
    size.rows = std::max(size.rows, 1);
    PageLayout layout;
    layout.columns = std::min(size.columns, kTextColumns);
    if (size.columns >= kTextColumns && size.rows >= kTextRows) {
        layout.rows = kTextRows;
    } else if (size.rows > kTextRows) {
        layout.rows = kTextRows;
        layout.notice_row = kTextRows + 1;
    } else {
        // The notice takes the last row from the page: 80x20 shows 19 page rows, 70x25 shows 24,
        // and a single-row terminal shows none.
        layout.rows = size.rows - 1;
        layout.notice_row = size.rows;
    }
    layout.bottom_row = layout.notice_row != 0 ? layout.notice_row : layout.rows;
    return layout;
}

void RenderFrame(PageView page, TextPosition cursor, TerminalSize size, ColourMode mode, const TerminalCharset& charset,
                 TerminalView& view, std::string& out) {
    size.columns = std::max(size.columns, 1);
    size.rows = std::max(size.rows, 1);
    const PageLayout layout = LayoutFor(size);
    const bool whole = view.state != TerminalView::State::kCurrent || view.size != size || view.mode != mode;
    // Room for a whole page with a colour change at every cell, so that
    // building the frame never reallocates midway.
    if (whole) out.reserve(out.size() + kTextPageBytes * 24);
    Frame frame(page, size, mode, charset, view, out);

    if (whole) {
        frame.HideCursor();
        std::string setup = "\x1b[0m";
        // From the bottom row each newline scrolls the screen by one, so a 24-row terminal gets 24
        // of them.
        if (view.state == TerminalView::State::kBlank) {
            // The shell's lines go up into the scrollback, not lost.
            AppendCursorTo(setup, 1, size.rows);
            setup.append(size_t(size.rows), '\n');
        }
        // Auto-wrap stays on, so a player killed mid-run leaves a terminal
        // whose lines still wrap.
        frame.PutRaw(setup);
        for (int row = 1; row <= layout.rows; ++row) frame.PutCells(row, 1, layout.columns);
        if (layout.notice_row != 0) {
            std::string notice;
            AppendCursorTo(notice, 1, layout.notice_row);
            notice += "\x1b[0;7m" + NoticeText(size);
            frame.PutRaw(notice);
        }
        // Colours are reset first because many terminals erase with the current background.
        if (layout.bottom_row < size.rows) {
            std::string below = "\x1b[0m";
            AppendCursorTo(below, 1, layout.bottom_row + 1);
            below += "\x1b[J";
            frame.PutRaw(below);
        }
    } else {
        for (int row = 1; row <= layout.rows; ++row) {
            int column = 1;
            while (column <= layout.columns) {
                if (!CellChanged(page, view.cells, column, row)) {
                    ++column;
                    continue;
                }
                int last = column;
                // The bound moves with `last`: changes at columns 5 and 9 have three cells between
                // them and go out as one run, while changes at 5 and 10 become two.
                for (int next = column + 1; next <= layout.columns && next <= last + kBridge + 1; ++next) {
                    if (CellChanged(page, view.cells, next, row)) last = next;
                }
                frame.PutCells(row, column, last);
                column = last + 1;
            }
        }
    }
    frame.PlaceCursor(cursor, layout);

    // Cells clipped off the screen are recorded too; a larger window changes the size, which
    // forces a whole redraw before they count as shown.
    std::copy(page.begin(), page.end(), view.cells.begin());
    view.state = TerminalView::State::kCurrent;
    view.size = size;
    view.mode = mode;
}

int LastRowInUse(PageView page) {
    for (int row = kTextRows; row >= 1; --row) {
        for (int column = 1; column <= kTextColumns; ++column) {
            const size_t at = CellOffset(column, row);
            const uint8_t glyph = page[at];
            const bool blank = glyph == 0x00 || glyph == ' ' || glyph == 0xFF;
            // Bits 0x70 of the attribute are the background, so a space with attribute 0x07 counts
            // as blank and one with 0x17 puts its row in use.
            if (!blank || (page[at + 1] & 0x70) != 0) return row;
        }
    }
    return 0;
}

std::string LeavePageBytes(TerminalSize size, int rows_in_use) {
    size.rows = std::max(size.rows, 1);
    const PageLayout layout = LayoutFor(size);
    std::string out = "\x1b[0m";
    if (layout.notice_row != 0) {
        AppendCursorTo(out, 1, layout.notice_row);
        out += "\x1b[2K";
    }
    // At 80x30 this is row 26. At 80x25 with 10 rows in use it is row 11; with all 25 in use it is
    // 26, off the screen, so the line end sent from the bottom row scrolls the page up by one.
    const int below = size.rows > kTextRows ? layout.rows + 1 : std::min(rows_in_use, layout.rows) + 1;
    if (below <= size.rows) {
        AppendCursorTo(out, 1, below);
    } else {
        AppendCursorTo(out, 1, size.rows);
        out += "\r\n";
    }
    out += "\x1b[?25h\x1b[?7h";
    return out;
}

}  // namespace platform
