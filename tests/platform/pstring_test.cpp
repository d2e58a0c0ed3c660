#include "platform/runtime/pstring.h"

#include <gtest/gtest.h>

#include <climits>

using namespace platform;

TEST(PString, AssignmentKeepsWhatFits) {
    PString<4> s = "ABCDEFG";
    EXPECT_EQ(s.view(), "ABCD");
    PString<255> long_text(std::string(300, 'x'));
    EXPECT_EQ(long_text.Length(), 255u);
    PString<2> two = long_text;
    EXPECT_EQ(two.view(), "xx");
    PString<12> dir = PString<255>("\\CMF\\GAMES\\MUSIC");
    EXPECT_EQ(dir.view(), "\\CMF\\GAMES\\M");
}

TEST(PString, ConcatenationStopsAt255) {
    const PString<255> a(std::string(200, 'a'));
    const PString<255> joined = a + PString<255>(std::string(100, 'b'));
    EXPECT_EQ(joined.Length(), 255u);
    EXPECT_EQ(joined.At(255), 'b');
    EXPECT_EQ((PString<10>("Open ") + "x" + " error ...").view(), "Open x error ...");
}

TEST(PString, PositionDeletionAndCase) {
    const PString<255> path = "C:\\MUSIC\\SONG.CMF";
    EXPECT_EQ(Pos(':', path), 2u);
    EXPECT_EQ(Pos('.', path), 14u);
    EXPECT_EQ(Pos('/', path), 0u);

    struct Case {
        const char* text;
        size_t index, count;
        const char* result;
    } cases[] = {
        {"A220", 1, 1, "220"}, {"A220 I5", 1, 6, "5"}, {"A220", 1, 6, ""},  // more than the text holds
        {"ABC", 5, 1, "ABC"},                                               // past the end: nothing
        {"ABC", 2, 0, "ABC"},  {"ABC", 3, 9, "AB"},
    };
    for (const Case& c : cases) {
        PString<255> s = c.text;
        Delete(s, c.index, c.count);
        EXPECT_EQ(s.view(), c.result) << c.text << " " << c.index << " " << c.count;
    }
    EXPECT_EQ(Copy(path, 1, 9).view(), "C:\\MUSIC\\");
    EXPECT_EQ(Copy(path, 40, 3).view(), "");
    EXPECT_EQ(UpCase('c'), 'C');
    EXPECT_EQ(UpCase('Z'), 'Z');
    EXPECT_EQ(UpCase('\xE9'), '\xE9');  // only a to z change
    EXPECT_EQ(UpCase('{'), '{');
}

TEST(PString, DecimalTextHasNoPadding) {
    EXPECT_EQ(Str(0).view(), "0");
    EXPECT_EQ(Str(-1).view(), "-1");
    EXPECT_EQ(Str(INT32_MAX).view(), "2147483647");
    EXPECT_EQ(Str(INT32_MIN).view(), "-2147483648");
}
