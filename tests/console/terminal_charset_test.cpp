#include "platform/console/terminal_charset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/code_page/cp437.h"

namespace platform {
namespace {

// What the terminal is sent for one glyph, from the line-drawing set and
// back again included.
std::string Sent(const TerminalCharset& charset, uint8_t byte) {
    char out[TerminalCharset::kMostGlyphBytes + TerminalCharset::kMostEndBytes];
    bool line_drawing = false;
    char* end = charset.PutGlyph(out, byte, line_drawing);
    end = TerminalCharset::EndLineDrawing(end, line_drawing);
    return std::string(out, end);
}

TEST(TerminalCharset, TakesTheCharacterSetOfTheUsersLocale) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        Environment environment;
        std::string codeset;
    } cases[] = {
        {{{"LANG", "C.UTF-8"}}, "UTF-8"},
        {{{"LANG", "C"}}, "ANSI_X3.4-1968"},
        {{}, "ANSI_X3.4-1968"},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}}, "ANSI_X3.4-1968"},  // LC_ALL first
        {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, "UTF-8"},
        // Locales this machine need not have: their names tell.
        {{{"LANG", "xx_YY.ISO-8859-1"}}, "ISO-8859-1"},
        {{{"LANG", "xx_YY.UTF-8@euro"}}, "UTF-8"},
        {{{"LANG", "xx_YY"}}, "ANSI_X3.4-1968"},
    };
    for (const auto& c : cases) {
        const std::string codeset = TerminalCharset::LocaleCodeset([&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(codeset, c.codeset) << (c.environment.empty() ? "" : c.environment.begin()->second);
    }
}

// In UTF-8 every glyph is itself. In another set each goes as the set's
// own byte for it when it has one (not one of 80h-9Fh), else as a line
// drawing or an ASCII look-alike; nothing sent is a control but the
// escape that chooses the line-drawing set.
TEST(TerminalCharset, SendsEachGlyphAsTheSetAndTheTerminalCanShowIt) {
    const TerminalCharset utf8("utf8");
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Sent(utf8, uint8_t(b)), Cp437Utf8(uint8_t(b))) << b;
        EXPECT_EQ(utf8.PlainGlyph(uint8_t(b)), Cp437Utf8(uint8_t(b))) << b;
    }

    const struct {
        const char* codeset;
        uint8_t glyph;
        std::string sent, plain;
    } cases[] = {
        {"ANSI_X3.4-1968", 'A', "A", "A"},
        {"ANSI_X3.4-1968", 0x00, " ", " "},
        {"ANSI_X3.4-1968", 0x81, "u", "u"},              // u with diaeresis
        {"ANSI_X3.4-1968", 0xC4, "\x1b(0q\x1b(B", "-"},  // a line
        {"ANSI_X3.4-1968", 0xC9, "\x1b(0l\x1b(B", "+"},  // a double corner, drawn single
        {"ANSI_X3.4-1968", 0xF8, "\x1b(0f\x1b(B", "o"},  // the degree sign
        {"ANSI_X3.4-1968", 0xB1, ":", ":"},              // a shade
        {"ANSI_X3.4-1968", 0x01, "o", "o"},              // a control code's glyph
        {"ISO-8859-1", 0x81, "\xFC", "\xFC"},
        {"ISO-8859-1", 0xAF, "\xBB", "\xBB"},  // the caption mark
        {"ISO-8859-1", 0xF8, "\xB0", "\xB0"},  // its own degree sign before the line-drawing one
        {"ISO-8859-1", 0xDA, "\x1b(0l\x1b(B", "+"},
        {"CP1252", 0x9F, "f", "f"},              // its florin is 83h: a C1 control elsewhere
        {"KOI8-R", 0xC4, "\x1b(0q\x1b(B", "-"},  // its line is 80h
        {"KOI8-R", 0xCD, "\xA0", "\xA0"},        // its double line is A0h
        {"no such set", 0x81, "u", "u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(c.glyph));
        const TerminalCharset charset(c.codeset);
        EXPECT_EQ(Sent(charset, c.glyph), c.sent);
        EXPECT_EQ(charset.PlainGlyph(c.glyph), c.plain);
    }

    for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "CP1252", "KOI8-R", "CP437", "ISO-8859-5"}) {
        const TerminalCharset charset(codeset);
        for (int b = 0; b < 256; ++b) {
            std::string sent = Sent(charset, uint8_t(b));
            if (sent.starts_with("\x1b(0")) sent = sent.substr(3, sent.size() - 6);
            const std::string plain(charset.PlainGlyph(uint8_t(b)));
            for (const std::string& text : {sent, plain}) {
                ASSERT_EQ(text.size(), 1u) << codeset << " " << b;
                const auto byte = static_cast<unsigned char>(text[0]);
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) << codeset << " " << b;
            }
        }
    }
}

}  // namespace
}  // namespace platform
