#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Code page 437's glyphs in the character set of the user's terminal, as
// the locale names it. In UTF-8 each glyph is itself. In any other set a
// glyph goes out as that set's own byte for it, else (on a terminal) from
// the terminal's line-drawing set, else as an ASCII character that looks
// like it. No byte sent lies in 80h-9Fh, which a terminal in an 8-bit mode
// reads as C1 controls, nor below 20h.
class TerminalCharset {
public:
    // The most bytes PutGlyph writes, a change of set included, and EndLineDrawing.
    static constexpr size_t kMostGlyphBytes = 6;
    static constexpr size_t kMostEndBytes = 3;

    // `codeset` as the C library names it: "UTF-8", "ANSI_X3.4-1968" (ASCII),
    // "ISO-8859-1" ...; one it does not know is taken for ASCII.
    explicit TerminalCharset(std::string_view codeset = "UTF-8");

    // The character set of the locale the environment names (LC_ALL, then
    // LC_CTYPE, then LANG; the C locale when none does). A locale this
    // machine lacks is taken at its name's word: "de_DE.UTF-8" is UTF-8.
    static std::string LocaleCodeset(const std::function<const char*(const char*)>& lookup);

    bool utf8() const { return utf8_; }

    // Writes the glyph of `byte` at `at` for a terminal, choosing the
    // line-drawing set or leaving it as the glyph needs; `line_drawing`
    // holds whether it is chosen. Returns the end of what was written.
    char* PutGlyph(char* at, uint8_t byte, bool& line_drawing) const;
    // Leaves the line-drawing set when it is chosen, as every write to the
    // terminal must end.
    static char* EndLineDrawing(char* at, bool& line_drawing);
    // The glyph of `byte` as plain text (no escape sequence): for lines
    // that do not go to a terminal.
    std::string_view PlainGlyph(uint8_t byte) const;

private:
    struct Glyph {
        char bytes[3];
        uint8_t length;
        bool line_drawing;  // a character of the terminal's line-drawing set
    };

    bool utf8_;
    std::array<Glyph, 256> terminal_{};
    std::array<Glyph, 256> plain_{};
};

}  // namespace platform
