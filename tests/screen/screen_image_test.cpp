/*
 * Paints the information screen into an emulated PC's text memory and reads the page back, first
 * comparing it whole with the expected picture, then probing chosen cells. Paint takes no machine
 * argument, so the fixture attaches one before each test and detaches it before that machine is
 * destroyed.
 */
#include "screen/info_screen_image.h"

#include <gtest/gtest.h>

#include "painted_page.h"

using namespace platform;
using namespace painted_page;

namespace {

class ScreenImage : public testing::Test {
protected:
    void SetUp() override { AttachPc(&pc_); }
    void TearDown() override { AttachPc(nullptr); }
    Pc pc_;
};

TEST_F(ScreenImage, PaintsEveryCellAndColourOfTheInformationScreen) {
    Paint();
    EXPECT_EQ(Differences(Picture(), ReadPage(pc_)), "");
    // The block move covers the page and nothing behind it.
    EXPECT_EQ(pc_.machine.memory().Read8(kTextPage + 4000), 0);
}

struct Cell {
    int column, row;
    uint8_t character, attribute;
};

TEST_F(ScreenImage, ShowsTheBarsShadeAndBlankRowsInTheirColours) {
    Paint();
    const Page page = ReadPage(pc_);
    // Attribute 0x74 is colour 4 on background 7, and 0x79 is colour 9 on the same background.
    // Neighbours such as columns 75 and 76 of row 8 straddle an edge, so a picture shifted by one
    // column fails.
    const Cell cells[] = {
        {1, 1, 0xDB, 0x74},  {80, 1, 0xDB, 0x74}, {37, 1, 'K', 0x74},  {43, 1, 'E', 0x74},
        {36, 1, 0xFA, 0x74}, {44, 1, 0xFA, 0x74}, {1, 2, 0xB2, 0x79},  {40, 24, 0xFA, 0x74},
        {75, 8, 0xB3, 0x74}, {76, 8, 0xB2, 0x79}, {1, 9, 0xB2, 0x79},  {2, 9, 0xC0, 0x74},
        {26, 8, ' ', 0x74},  {27, 8, 0xB3, 0x74}, {17, 17, ' ', 0x74}, {16, 17, ':', 0x74},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(page.Character(c.column, c.row), c.character) << "(" << c.column << ", " << c.row << ")";
        EXPECT_EQ(page.Attribute(c.column, c.row), c.attribute) << "(" << c.column << ", " << c.row << ")";
    }
    // The attribute is checked too, because a blank looks right in any foreground colour.
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(page.Character(column, 25), ' ') << column;
        EXPECT_EQ(page.Attribute(column, 25), 0x0F) << column;
    }
    // The two empty rows of "Misc. Things": edges on a blank interior.
    for (int row : {14, 15}) {
        EXPECT_EQ(page.Character(4, row), 0xB3);
        EXPECT_EQ(page.Character(74, row), 0xB3);
        for (int column = 5; column <= 73; ++column) EXPECT_EQ(page.Character(column, row), ' ') << column;
    }
}

}  // namespace
