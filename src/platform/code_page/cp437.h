#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyphs of code page 437 as the colour text display draws them: every
// byte 0-255 is a visible character, the control codes included (0x01 a
// smiling face, 0x0D a note, 0x1B an arrow), 0x00 a blank.
extern const std::array<char32_t, 256> kCp437Glyphs;

// The UTF-8 bytes of the glyph for `byte`; never a control character.
std::string_view Cp437Utf8(uint8_t byte);

// Appends the glyphs of `bytes` to `out` as UTF-8.
void AppendCp437(std::string& out, std::string_view bytes);

// The byte 0x80-0xFF whose glyph is `code_point`: a key typed on a UTF-8
// terminal reaches the program as the character its code page has for it.
std::optional<uint8_t> Cp437FromUnicode(char32_t code_point);

// Text between the host's UTF-8 and code page 437, as names and the
// environment cross into DOS: one byte a character, ASCII as it stands and
// every other character the byte 0x80-0xFF whose glyph it is.
//
// Nothing when a character has no byte of its own in code page 437 or the
// text is not UTF-8.
std::optional<std::string> Cp437FromUtf8(std::string_view text);
// The same with `lacking` for each such character, or each byte that is
// not UTF-8.
std::string Cp437FromUtf8(std::string_view text, char lacking);
// Back: bytes below 0x80 as they stand, the others as their glyphs.
std::string Utf8FromCp437(std::string_view text);

}  // namespace platform
