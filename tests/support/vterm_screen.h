#pragma once
#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/colours.h"
#include "platform/console/text_page.h"

namespace korvane_test {

// A terminal emulator (libvterm) that tests feed with what the console
// sent, and read back cell by cell, as a user's terminal would show it.
class VtScreen {
public:
    VtScreen(int rows, int columns);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void Feed(std::string_view bytes);
    void Resize(int rows, int columns);

    struct Cell {
        char32_t glyph = U' ';
        VTermColor foreground{}, background{};
        bool blink = false, reverse = false, bold = false;
    };
    // 1-based column and row.
    Cell At(int column, int row) const;
    // The glyphs of a row as UTF-8, trailing blanks removed.
    std::string RowText(int row) const;
    platform::TextPosition Cursor() const;  // 1-based
    bool cursor_visible() const { return cursor_visible_; }
    bool used_alternate_screen() const { return used_alternate_screen_; }
    int bells() const { return bells_; }
    // Lines scrolled off the top into the scrollback, as UTF-8.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Whether a colour is the ANSI palette entry `index` or the exact `rgb`.
    static bool IsIndex(const VTermColor& colour, int index);
    static bool IsRgb(const VTermColor& colour, platform::Rgb rgb);
    static bool IsDefault(const VTermColor& colour);

private:
    static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
    static int OnBell(void* user);
    static int OnPushLine(int columns, const VTermScreenCell* cells, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int rows_, columns_;
    bool cursor_visible_ = true;
    bool used_alternate_screen_ = false;
    int bells_ = 0;
    std::vector<std::string> scrollback_;
};

// UTF-8 of one code point.
std::string Utf8(char32_t code_point);

}  // namespace korvane_test
