#include "platform/screenkit/write_plain_at.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/console/text_page.h"
#include "platform/pc.h"

namespace platform {
namespace {

class WritePlainAtTest : public ::testing::Test {
protected:
    WritePlainAtTest() { AttachPc(&pc_); }
    ~WritePlainAtTest() override { AttachPc(nullptr); }

    // A page whose every cell reads '.', in an attribute of its own.
    void FillPage() {
        for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
            memory().Write8(kTextPage.Linear() + uint32_t(cell) * 2, '.');
            memory().Write8(kTextPage.Linear() + uint32_t(cell) * 2 + 1, uint8_t(cell));
        }
    }
    Memory& memory() { return pc_.machine.memory(); }
    std::string Cells(int column, int row, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += char(memory().Read8(kTextPage.Linear() + uint32_t(CellOffset(column, row)) + uint32_t(i) * 2));
        }
        return text;
    }

    Pc pc_;
};

TEST_F(WritePlainAtTest, WritesCharactersOnlyAndWrapsToTheNextRow) {
    struct Case {
        uint8_t column, row;
        const char* text;
        int check_column, check_row, count;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, "abc", 1, 1, 4, "abc."},
        {10, 7, "x", 9, 7, 3, ".x."},
        {79, 3, "wxyz", 79, 3, 4, "wxyz"},  // columns 79 and 80, then 1 and 2 of row 4
        {1, 5, "", 1, 5, 2, ".."},
    };
    for (const Case& c : cases) {
        FillPage();
        WritePlainAt(c.column, c.row, c.text);
        EXPECT_EQ(Cells(c.check_column, c.check_row, c.count), c.expected) << c.column << "," << c.row;
        for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
            ASSERT_EQ(memory().Read8(kTextPage.Linear() + uint32_t(cell) * 2 + 1), uint8_t(cell))
                << "attribute changed";
        }
    }
}

TEST_F(WritePlainAtTest, NeverWritesPastTheLastCell) {
    const uint32_t past_page = kTextPage.Linear() + uint32_t(kTextPageBytes);
    for (uint32_t i = 0; i < 600; ++i) memory().Write8(past_page + i, 0xEE);
    FillPage();
    WritePlainAt(79, 25, std::string(255, 'z'));
    EXPECT_EQ(Cells(78, 25, 3), ".zz");
    for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(memory().Read8(past_page + i), 0xEE);
}

TEST_F(WritePlainAtTest, LeavesTheConsoleCursorWhereItWas) {
    Console console(pc_, ConsoleOptions{});
    WriteLine("one");
    WritePlainAt(1, 10, PString<20>("field"));
    Write("two");
    EXPECT_EQ(Cells(1, 2, 3), "two");
    EXPECT_EQ(Cells(1, 10, 5), "field");
}

}  // namespace
}  // namespace platform
