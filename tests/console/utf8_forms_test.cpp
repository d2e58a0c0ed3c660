// What comes from outside in UTF-8 (a name or a setting into code page 437,
// a key typed on a UTF-8 terminal, text put on the terminal) is read as a
// character only in its shortest form: the longer forms of a character, a
// surrogate and what lies past U+10FFFF are bytes that begin none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page/cp437.h"
#include "platform/console/key_decoder.h"
#include "platform/host_text/printable.h"

namespace platform {
namespace {

std::vector<KeyCode> Keys(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.Feed(bytes, KeyDecoder::TimePoint{});
    decoder.Close();
    std::vector<KeyCode> keys;
    while (const auto key = decoder.Next(KeyDecoder::TimePoint{})) keys.push_back(*key);
    return keys;
}

TEST(Utf8Forms, OnlyTheShortestFormIsACharacter) {
    const struct {
        const char* what;
        std::string bytes;
        std::string in_code_page;    // Cp437FromUtf8, '?' for what it lacks
        std::vector<KeyCode> typed;  // the keys of the bytes and an 'x' after them
        std::string printable;
    } forms[] = {
        {"U+0000 in two bytes", "\xc0\x80", "??", {'x'}, "\xc0?"},
        {"'A' in two bytes", "\xc1\x81", "??", {'x'}, "\xc1?"},
        {"U+0000 in three bytes", "\xe0\x80\x80", "???", {'x'}, "\xe0??"},
        {"\u00c7 in three bytes", "\xe0\x83\x87", "???", {'x'}, "\xe0??"},
        {"\u00c7 in four bytes", "\xf0\x80\x83\x87", "????", {'x'}, "\xf0???"},
        {"a surrogate, U+D800", "\xed\xa0\x80", "???", {'x'}, "\xed\xa0?"},
        {"past Unicode, U+110000", "\xf4\x90\x80\x80", "????", {'x'}, "\xf4???"},
        {"past Unicode, after a lead byte F5h", "\xf5\x80\x80\x80", "????", {'x'}, "\xf5???"},
        {"\u00c7", "\xc3\x87", "\x80", {0x80, 'x'}, "\xc3\x87"},
        {"U+0800, the first of three bytes", "\xe0\xa0\x80", "?", {'x'}, "\xe0\xa0\x80"},
        {"\u2500, a line of the box", "\xe2\x94\x80", "\xc4", {0xC4, 'x'}, "\xe2\x94\x80"},
        {"U+D7FF, below the surrogates", "\xed\x9f\xbf", "?", {'x'}, "\xed\x9f\xbf"},
        {"U+10000, the first of four bytes", "\xf0\x90\x80\x80", "?", {'x'}, "\xf0\x90\x80\x80"},
        {"U+10FFFF, the last", "\xf4\x8f\xbf\xbf", "?", {'x'}, "\xf4\x8f\xbf\xbf"},
        {"U+009B, a control", "\xc2\x9b", "?", {'x'}, "?"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        EXPECT_EQ(Cp437FromUtf8(form.bytes, '?'), form.in_code_page);
        EXPECT_EQ(Keys(form.bytes + "x"), form.typed);
        EXPECT_EQ(Printable(form.bytes), form.printable);
    }
}

}  // namespace
}  // namespace platform
