#include "platform/code_page/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace {

TEST(ConsoleGlyphs, PrintableBytesMatchTheReferenceCodec) {
    std::ifstream reference(KORVANE_CONSOLE_TEST_DIR "/cp437_reference.txt");
    ASSERT_TRUE(reference) << "fixture missing";
    std::string line;
    int checked = 0;
    while (std::getline(reference, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned byte = 0, code_point = 0;
        fields >> std::hex >> byte >> code_point;
        EXPECT_EQ(uint32_t(kCp437Glyphs[byte]), code_point) << "byte " << std::hex << byte;
        ++checked;
    }
    EXPECT_EQ(checked, 0x100 - 0x20 - 1);
}

// The control row and DEL draw as pictures: a terminal must never see a
// control code, and each glyph takes exactly one column.
TEST(ConsoleGlyphs, ControlBytesAreVisibleSingleColumnGlyphs) {
    const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::set<char32_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = kCp437Glyphs[size_t(byte)];
        EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
        if (utf8_locale) {
            EXPECT_EQ(::wcwidth(wchar_t(glyph)), 1) << "byte " << byte;
        }
        if (byte != 0x00 && byte != 0xFF) {
            EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte;
        }
    }
}

TEST(ConsoleGlyphs, Utf8OfEveryGlyphDecodesBackAndTypedGlyphsMapBack) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view utf8 = Cp437Utf8(uint8_t(byte));
        std::mbstate_t state{};
        wchar_t decoded = 0;
        EXPECT_EQ(std::mbrtowc(&decoded, utf8.data(), utf8.size(), &state), utf8.size());
        EXPECT_EQ(char32_t(decoded), kCp437Glyphs[size_t(byte)]);
        if (byte >= 0x80) {
            EXPECT_EQ(Cp437FromUnicode(kCp437Glyphs[size_t(byte)]), uint8_t(byte));
        }
    }
    EXPECT_EQ(Cp437FromUnicode(U'A'), std::nullopt);  // only the upper half is typed this way
    EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), std::nullopt);
}

}  // namespace
}  // namespace platform
