#include "platform/console/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "platform/code_page/cp437.h"

namespace platform {
namespace {

constexpr std::string_view kAscii = "ANSI_X3.4-1968";
constexpr std::string_view kChooseLineDrawing = "\x1b(0";
constexpr std::string_view kChooseAscii = "\x1b(B";

// An ASCII character like each glyph of code page 437, row by row of the
// upper half and the control codes' glyphs; the printable ASCII between
// them stand for themselves.
constexpr std::string_view kLikeLow = " oo*****#o#oo***><|!PS-|^v><L-^v";
constexpr char kLikeHouse = '^';  // 7Fh
constexpr std::string_view kLikeHigh =
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--//!<>"   // A0h
    ".:#|++++++|+++++"   // B0h: the shades, then lines
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h: lines, then blocks
    "aBGpEsutOOOd8oen"   // E0h
    "=+><()/~o..vn2# ";  // F0h

static_assert(kLikeLow.size() == 0x20 && kLikeHigh.size() == 0x80);

char LikeAscii(uint8_t byte) {
    if (byte < 0x20) return kLikeLow[byte];
    if (byte < 0x7F) return char(byte);
    if (byte == 0x7F) return kLikeHouse;
    return kLikeHigh[byte - 0x80];
}

// The character of the line-drawing set (VT100's special graphics) for a
// glyph, the double lines drawn single; 0 for none. The shades go as ASCII.
char LineDrawing(char32_t glyph) {
    static const std::map<char32_t, char> kSet = [] {
        std::map<char32_t, char> set = {
            {U'\u2666', '`'}, {U'\u00B0', 'f'}, {U'\u00B1', 'g'}, {U'\u2264', 'y'}, {U'\u2265', 'z'},
            {U'\u03C0', '{'}, {U'\u00A3', '}'}, {U'\u00B7', '~'}, {U'\u2219', '~'},
        };
        // Corners and crossings, each with its double and mixed forms.
        const std::pair<char, std::u32string_view> kLines[] = {
            {'q', U"\u2500\u2550"},
            {'x', U"\u2502\u2551"},
            {'l', U"\u250C\u2554\u2552\u2553"},
            {'k', U"\u2510\u2557\u2555\u2556"},
            {'m', U"\u2514\u255A\u2558\u2559"},
            {'j', U"\u2518\u255D\u255B\u255C"},
            {'t', U"\u251C\u2560\u255E\u255F"},
            {'u', U"\u2524\u2563\u2561\u2562"},
            {'w', U"\u252C\u2566\u2564\u2565"},
            {'v', U"\u2534\u2569\u2567\u2568"},
            {'n', U"\u253C\u256C\u256A\u256B"},
        };
        for (const auto& [letter, glyphs] : kLines) {
            for (char32_t g : glyphs) set[g] = letter;
        }
        return set;
    }();
    const auto it = kSet.find(glyph);
    return it == kSet.end() ? 0 : it->second;
}

bool SameCodeset(std::string_view a, std::string_view b) {
    const auto letters = [](std::string_view name) {
        std::string plain;
        for (char c : name) {
            if (c != '-' && c != '_') plain += char(std::toupper(static_cast<unsigned char>(c)));
        }
        return plain;
    };
    return letters(a) == letters(b);
}

// The one byte a character set has for the glyph of `byte`, if it has one
// that a terminal shows as a character.
std::optional<char> OwnByte(iconv_t to_codeset, uint8_t byte) {
    std::string utf8(Cp437Utf8(byte));
    char converted[8];
    char* in = utf8.data();
    size_t in_left = utf8.size();
    char* out = converted;
    size_t out_left = sizeof converted;
    iconv(to_codeset, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_codeset, &in, &in_left, &out, &out_left) == size_t(-1) || in_left != 0) return std::nullopt;
    if (out - converted != 1) return std::nullopt;
    const auto own = static_cast<unsigned char>(converted[0]);
    if (own < 0x20 || (own >= 0x7F && own < 0xA0)) return std::nullopt;
    return converted[0];
}

}  // namespace

TerminalCharset::TerminalCharset(std::string_view codeset) : utf8_(SameCodeset(codeset, "UTF-8")) {
    if (utf8_) {
        for (size_t i = 0; i < 256; ++i) {
            const std::string_view glyph = Cp437Utf8(uint8_t(i));
            Glyph& g = terminal_[i];
            std::copy(glyph.begin(), glyph.end(), g.bytes);
            g.length = uint8_t(glyph.size());
        }
        plain_ = terminal_;
        return;
    }
    const iconv_t to_codeset = iconv_open(std::string(codeset).c_str(), "UTF-8");
    for (size_t i = 0; i < 256; ++i) {
        const char32_t glyph = kCp437Glyphs[i];
        std::optional<char> own;
        if (glyph < 0x80) {
            own = char(glyph);
        } else if (to_codeset != iconv_t(-1)) {
            own = OwnByte(to_codeset, uint8_t(i));
        }
        const char like = own ? *own : LikeAscii(uint8_t(i));
        plain_[i] = Glyph{{like}, 1, false};
        const char drawn = own ? 0 : LineDrawing(glyph);
        terminal_[i] = drawn ? Glyph{{drawn}, 1, true} : plain_[i];
    }
    if (to_codeset != iconv_t(-1)) iconv_close(to_codeset);
}

std::string TerminalCharset::LocaleCodeset(const std::function<const char*(const char*)>& lookup) {
    std::string name = "C";
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = lookup(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    if (const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0))) {
        std::string codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
        return codeset;
    }
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return std::string(kAscii);
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
}

char* TerminalCharset::PutGlyph(char* at, uint8_t byte, bool& line_drawing) const {
    const Glyph& g = terminal_[byte];
    if (g.line_drawing != line_drawing) {
        const std::string_view choose = g.line_drawing ? kChooseLineDrawing : kChooseAscii;
        at = std::copy(choose.begin(), choose.end(), at);
        line_drawing = g.line_drawing;
    }
    return std::copy(g.bytes, g.bytes + g.length, at);
}

char* TerminalCharset::EndLineDrawing(char* at, bool& line_drawing) {
    if (!line_drawing) return at;
    line_drawing = false;
    return std::copy(kChooseAscii.begin(), kChooseAscii.end(), at);
}

std::string_view TerminalCharset::PlainGlyph(uint8_t byte) const {
    const Glyph& g = plain_[byte];
    return std::string_view(g.bytes, g.length);
}

}  // namespace platform
