#include "platform/code_page/cp437.h"

#include <algorithm>
#include <utility>

#include "platform/host_text/utf8.h"

namespace platform {

// clang-format off
const std::array<char32_t, 256> kCp437Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

namespace {

// Each glyph encoded once: at most three bytes, as every code point above
// lies below U+10000.
struct Utf8Glyph {
    char bytes[3];
    uint8_t length;
};

constexpr Utf8Glyph Encode(char32_t c) {
    if (c < 0x80) return {{char(c), 0, 0}, 1};
    if (c < 0x800) return {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2};
    return {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
}

const std::array<Utf8Glyph, 256> kUtf8 = [] {
    std::array<Utf8Glyph, 256> table{};
    for (size_t i = 0; i < 256; ++i) table[i] = Encode(kCp437Glyphs[i]);
    return table;
}();

// The code page 437 byte of the character that begins `text` (which is not
// empty), and how many bytes of `text` it took; no byte when the character
// has none of its own, or is not UTF-8, and then one byte taken.
std::pair<std::optional<uint8_t>, size_t> NextCharacter(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    const size_t length = Utf8Length(lead);
    if (length == 0 || length > text.size()) return {std::nullopt, 1};
    char32_t code_point = Utf8LeadBits(lead, length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (!Utf8Continues(lead, i, next)) return {std::nullopt, 1};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {Cp437FromUnicode(code_point), length};
}

// Each character of `text` in code page 437, `lacking` (or, with none, the
// end of the conversion) for one that has no byte there.
std::optional<std::string> Convert(std::string_view text, std::optional<char> lacking) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [byte, length] = NextCharacter(text);
        if (!byte && !lacking) return std::nullopt;
        out += byte ? char(*byte) : *lacking;
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string_view Cp437Utf8(uint8_t byte) {
    const Utf8Glyph& g = kUtf8[byte];
    return std::string_view(g.bytes, g.length);
}

void AppendCp437(std::string& out, std::string_view bytes) {
    for (char c : bytes) out += Cp437Utf8(uint8_t(c));
}

std::optional<uint8_t> Cp437FromUnicode(char32_t code_point) {
    const auto upper = kCp437Glyphs.begin() + 0x80;
    const auto at = std::find(upper, kCp437Glyphs.end(), code_point);
    if (at == kCp437Glyphs.end()) return std::nullopt;
    return uint8_t(at - kCp437Glyphs.begin());
}

std::optional<std::string> Cp437FromUtf8(std::string_view text) { return Convert(text, std::nullopt); }

std::string Cp437FromUtf8(std::string_view text, char lacking) { return *Convert(text, lacking); }

std::string Utf8FromCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            out += Cp437Utf8(uint8_t(c));
        }
    }
    return out;
}

}  // namespace platform
