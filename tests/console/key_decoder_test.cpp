#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using TimePoint = KeyDecoder::TimePoint;

constexpr KeyCode Ext(int scan) { return KeyCode(kExtendedKey + scan); }

std::vector<KeyCode> Drain(KeyDecoder& decoder, TimePoint now) {
    std::vector<KeyCode> keys;
    while (const auto key = decoder.Next(now)) keys.push_back(*key);
    return keys;
}

std::vector<KeyCode> DecodeAll(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.Feed(bytes, TimePoint{});
    decoder.Close();
    return Drain(decoder, TimePoint{});
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
};

// The spellings of terminals in use (xterm, tmux, rxvt, the Linux console)
// against the BIOS codes of the PC keyboard.
const Case kCases[] = {
    {"letter", "a", {'a'}},
    {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(0x48), Ext(0x50), Ext(0x4D), Ext(0x4B)}},
    {"cursor keys, application mode", "\x1bOA\x1bOD", {Ext(0x48), Ext(0x4B)}},
    {"Home and End, every spelling",
     "\x1b[1~\x1b[H\x1bOH\x1b[7~\x1b[4~\x1b[F\x1bOF\x1b[8~",
     {Ext(0x47), Ext(0x47), Ext(0x47), Ext(0x47), Ext(0x4F), Ext(0x4F), Ext(0x4F), Ext(0x4F)}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(0x52), Ext(0x53), Ext(0x49), Ext(0x51)}},
    {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
    {"F1-F5 as old xterm",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E), Ext(0x3F)}},
    {"F1 and F5 on the Linux console", "\x1b[[A\x1b[[E", {Ext(0x3B), Ext(0x3F)}},
    {"F6-F12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {Ext(0x40), Ext(0x41), Ext(0x42), Ext(0x43), Ext(0x44), Ext(0x85), Ext(0x86)}},
    {"Shift, Alt, Ctrl+F1", "\x1b[1;2P\x1b[1;3P\x1b[1;5P\x1bO2P", {Ext(0x54), Ext(0x68), Ext(0x5E), Ext(0x54)}},
    {"Shift+F5, Ctrl+F10, Alt+F12", "\x1b[15;2~\x1b[21;5~\x1b[24;3~", {Ext(0x58), Ext(0x67), Ext(0x8C)}},
    {"Shift+F11, Ctrl+F12", "\x1b[23;2~\x1b[24;5~", {Ext(0x87), Ext(0x8A)}},
    {"modified Up", "\x1b[1;2A\x1b[1;5A\x1b[1;3A\x1b[1;9A", {Ext(0x48), Ext(0x8D), Ext(0x98), Ext(0x98)}},
    {"Ctrl+Home, Alt+PgUp, Ctrl+Del", "\x1b[1;5H\x1b[5;3~\x1b[3;5~", {Ext(0x77), Ext(0x99), Ext(0x93)}},
    {"Alt by a second Escape", "\x1b\x1b[A\x1b\x1bOP", {Ext(0x98), Ext(0x68)}},
    {"Shift+Tab", "\x1b[Z", {Ext(0x0F)}},
    {"Alt+P and Alt+p", "\x1bP\x1bp", {Ext(25), Ext(25)}},
    {"Alt+letters",
     "\x1b"
     "a\x1bq\x1bz\x1bm",
     {Ext(0x1E), Ext(0x10), Ext(0x2C), Ext(0x32)}},
    {"Alt+digits, minus, equals",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0\x1b-\x1b=",
     {Ext(0x78), Ext(0x80), Ext(0x81), Ext(0x82), Ext(0x83)}},
    {"Backspace either way", "\x7f\x08", {8, 8}},
    {"Enter, Tab, Ctrl+C", "\r\t\x03", {13, 9, 3}},
    {"Ctrl+Space", std::string(1, '\0'), {Ext(0x03)}},
    {"UTF-8 letters as code page 437", "\xc3\xa9\xc3\xa4\xc2\xa3", {0x82, 0x84, 0x9C}},
    {"UTF-8 without a code page 437 glyph",
     "\xe2\x82\xac"
     "x",
     {'x'}},
    {"broken UTF-8", "\xff\xc3x", {'x'}},
    {"unknown sequences dropped whole",
     "\x1b[200~\x1b[?1;2c\x1b[I\x1b[99~\x1bOM\x1b[1$~"
     "x",
     {'x'}},
    {"Escape alone at the end", "\x1b", {27}},
    {"Escape twice", "\x1b\x1b", {27, 27}},
    {"Escape, then a byte that is no Alt key", "\x1b;", {27, ';'}},
    {"Escape then [ typed apart", "\x1b[", {27, '['}},
    {"Alt+O, typed apart from what follows", "\x1bO", {Ext(0x18)}},
    {"a cut-off sequence is dropped", "\x1b[1;", {}},
    {"keys in a row", "\x1b[Aq\x1b[6~p", {Ext(0x48), 'q', Ext(0x51), 'p'}},
};

TEST(ConsoleKeyDecoder, DecodesTerminalSequencesIntoBiosKeys) {
    for (const Case& c : kCases) EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.what;
}

TEST(ConsoleKeyDecoder, AnEscapeAloneWaitsForTheRestOfASequence) {
    KeyDecoder decoder;
    const TimePoint t0{};
    decoder.Feed("\x1b", t0);
    EXPECT_EQ(decoder.Next(t0), std::nullopt);
    EXPECT_EQ(decoder.Deadline(), t0 + KeyDecoder::kEscapeWait);
    EXPECT_EQ(decoder.Next(t0 + milliseconds(29)), std::nullopt);
    EXPECT_EQ(decoder.Next(t0 + milliseconds(30)), KeyCode(27));
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    EXPECT_TRUE(decoder.Empty());
}

TEST(ConsoleKeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder decoder;
    const TimePoint t0{};
    decoder.Feed("\x1b", t0);
    EXPECT_EQ(decoder.Next(t0 + milliseconds(20)), std::nullopt);
    decoder.Feed("[1;", t0 + milliseconds(20));
    EXPECT_EQ(decoder.Next(t0 + milliseconds(40)), std::nullopt);  // the wait runs from the last byte
    decoder.Feed("5A", t0 + milliseconds(45));
    EXPECT_EQ(Drain(decoder, t0 + milliseconds(45)), std::vector<KeyCode>{Ext(0x8D)});
}

TEST(ConsoleKeyDecoder, TheEscapeAfterAFloodIsKept) {
    KeyDecoder decoder;
    const TimePoint t0{};
    decoder.Feed(std::string(1 << 20, 'a') + "\x1b", t0);
    size_t letters = 0;
    while (const auto key = decoder.Next(t0)) {
        ASSERT_EQ(*key, 'a');
        ++letters;
    }
    EXPECT_EQ(letters, size_t(1) << 20);
    EXPECT_EQ(decoder.Next(t0 + KeyDecoder::kEscapeWait), KeyCode(27));
}

}  // namespace
}  // namespace platform
