#include "platform/console/colours.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct SgrCase {
    std::optional<uint8_t> from;
    uint8_t to;
    ColourMode mode;
    const char* bytes;
};

TEST(ConsoleColours, AttributesBecomeTheShortestSgrSequence) {
    const SgrCase cases[] = {
        // From an unknown state: reset, then foreground, background, blink.
        {std::nullopt, 0x07, ColourMode::kAnsi16, "\x1b[0;37;40m"},
        {std::nullopt, 0x1E, ColourMode::kAnsi16, "\x1b[0;93;44m"},  // yellow on blue: red and blue swap
        {std::nullopt, 0x74, ColourMode::kAnsi16, "\x1b[0;31;47m"},
        {std::nullopt, 0x9C, ColourMode::kAnsi16, "\x1b[0;91;44;5m"},
        {std::nullopt, 0x06, ColourMode::kTrueColour, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},  // brown is exact
        {std::nullopt, 0x79, ColourMode::kTrueColour, "\x1b[0;38;2;85;85;255;48;2;170;170;170m"},
        // Only what changed.
        {0x07, 0x07, ColourMode::kAnsi16, ""},
        {0x07, 0x0F, ColourMode::kAnsi16, "\x1b[97m"},
        {0x74, 0x79, ColourMode::kAnsi16, "\x1b[94m"},
        {0x74, 0x14, ColourMode::kAnsi16, "\x1b[44m"},
        {0x07, 0x87, ColourMode::kAnsi16, "\x1b[5m"},
        {0x87, 0x07, ColourMode::kAnsi16, "\x1b[25m"},
        // Without colour: reverse video for a coloured background, bold for a bright foreground.
        {std::nullopt, 0x74, ColourMode::kMonochrome, "\x1b[0;7m"},
        {std::nullopt, 0x0F, ColourMode::kMonochrome, "\x1b[0;1m"},
        {std::nullopt, 0x07, ColourMode::kMonochrome, "\x1b[0m"},
        {0x74, 0x79, ColourMode::kMonochrome, "\x1b[1m"},
        {0x74, 0x17, ColourMode::kMonochrome, ""},
        {0x7F, 0x07, ColourMode::kMonochrome, "\x1b[22;27m"},
    };
    for (const SgrCase& c : cases) {
        std::string out;
        AppendSgr(out, c.from, c.to, c.mode);
        EXPECT_EQ(out, c.bytes) << "to " << std::hex << int(c.to) << " mode " << int(c.mode);
    }
}

}  // namespace
}  // namespace platform
