#include "vterm_screen.h"

namespace korvane_test {

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

VtScreen::VtScreen(int rows, int columns) : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = OnTermProp;
    callbacks_.bell = OnBell;
    callbacks_.sb_pushline = OnPushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::Feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void VtScreen::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

VtScreen::Cell VtScreen::At(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    Cell out;
    out.glyph = cell.chars[0] == 0 ? U' ' : char32_t(cell.chars[0]);
    out.foreground = cell.fg;
    out.background = cell.bg;
    out.blink = cell.attrs.blink;
    out.reverse = cell.attrs.reverse;
    out.bold = cell.attrs.bold;
    return out;
}

std::string VtScreen::RowText(int row) const {
    std::u32string glyphs;
    for (int column = 1; column <= columns_; ++column) glyphs += At(column, row).glyph;
    while (!glyphs.empty() && glyphs.back() == U' ') glyphs.pop_back();
    std::string out;
    for (char32_t c : glyphs) out += Utf8(c);
    return out;
}

platform::TextPosition VtScreen::Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return platform::TextPosition{pos.col + 1, pos.row + 1};
}

bool VtScreen::IsIndex(const VTermColor& colour, int index) {
    return VTERM_COLOR_IS_INDEXED(&colour) && !IsDefault(colour) && colour.indexed.idx == index;
}

bool VtScreen::IsRgb(const VTermColor& colour, platform::Rgb rgb) {
    return VTERM_COLOR_IS_RGB(&colour) && !IsDefault(colour) &&
           platform::Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue} == rgb;
}

bool VtScreen::IsDefault(const VTermColor& colour) {
    return VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
}

int VtScreen::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->used_alternate_screen_ = true;
    return 1;
}

int VtScreen::OnBell(void* user) {
    ++static_cast<VtScreen*>(user)->bells_;
    return 1;
}

int VtScreen::OnPushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string glyphs;
    for (int i = 0; i < columns; ++i) glyphs += cells[i].chars[0] == 0 ? U' ' : char32_t(cells[i].chars[0]);
    while (!glyphs.empty() && glyphs.back() == U' ') glyphs.pop_back();
    std::string line;
    for (char32_t c : glyphs) line += Utf8(c);
    static_cast<VtScreen*>(user)->scrollback_.push_back(line);
    return 1;
}

}  // namespace korvane_test
