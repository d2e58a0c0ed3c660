#include "fmdriver/fm_driver_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "fake_fm_driver.h"
#include "platform/pc.h"

using namespace platform;

namespace {

class FmDriverInterface : public ::testing::Test {
protected:
    void SetUp() override {
        pc_ = std::make_unique<Pc>();
        AttachPc(pc_.get());
    }
    void TearDown() override { AttachPc(nullptr); }
    std::unique_ptr<Pc> pc_;
};

}  // namespace

TEST_F(FmDriverInterface, DetectionScansVectors80hToBFhBySignature) {
    struct Case {
        uint8_t vector;
        uint16_t handler_offset;
        char tail;
        uint8_t found;
    } cases[] = {
        {0xBF, 0x0200, '\0', 0xBF}, {0x80, 0x0000, '\0', 0x80},  // the vector's offset plays no part
        {0x9A, 0xFFF0, '\0', 0x9A}, {0xC0, 0x0200, '\0', 0},
        {0x7F, 0x0200, '\0', 0},    {0x90, 0x0200, ' ', 0},  // "FMDRV" followed by another byte
    };
    for (const Case& c : cases) {
        pc_ = std::make_unique<Pc>();
        AttachPc(pc_.get());
        FakeFmDriver driver(*pc_, c.vector, c.handler_offset, c.tail);
        EXPECT_EQ(FindFmDriver(), c.found) << int(c.vector);
        if (c.found == 0) {
            EXPECT_TRUE(driver.calls().empty());
            continue;
        }
        ASSERT_EQ(driver.calls().size(), 1u);
        EXPECT_EQ(driver.calls()[0].function, 1);
        EXPECT_EQ(driver.calls()[0].dx, DSeg());
        EXPECT_EQ(driver.calls()[0].ax, MusicStatus.Offset());
        EXPECT_EQ(FmInterrupt, c.found);
    }
}

TEST_F(FmDriverInterface, TheLowerOfTwoDriversIsFoundAndOnlyItGetsTheAddress) {
    FakeFmDriver high(*pc_, 0xA0);
    FakeFmDriver low(*pc_, 0x85);
    EXPECT_EQ(FindFmDriver(), 0x85);
    EXPECT_EQ(low.calls().size(), 1u);
    EXPECT_TRUE(high.calls().empty());
}

TEST_F(FmDriverInterface, TheSignatureAtAnotherOffsetDoesNotMatch) {
    FakeFmDriver driver(*pc_, 0x80);
    Memory& m = pc_->machine.memory();
    m.Write8(FarPtr{driver.segment(), 0x103}, 0);
    const char text[] = "FMDRV";
    for (int i = 0; i < 6; ++i) m.Write8(FarPtr{driver.segment(), uint16_t(0x104 + i)}, uint8_t(text[i]));
    EXPECT_EQ(FindFmDriver(), 0);
}

TEST_F(FmDriverInterface, RestoreHandsBackTheAddressTheDriverReplied) {
    FakeFmDriver driver(*pc_, 0x80);
    const FarPtr former = driver.status_address();
    ASSERT_EQ(FindFmDriver(), 0x80);
    EXPECT_EQ(SavedStatusAddress, former);
    FmRestoreStatusAddress();
    ASSERT_EQ(driver.calls().size(), 2u);
    EXPECT_EQ(driver.calls()[1].function, 1);
    EXPECT_EQ(driver.calls()[1].dx, former.segment);
    EXPECT_EQ(driver.calls()[1].ax, former.offset);
    EXPECT_EQ(driver.status_address(), former);
}

TEST_F(FmDriverInterface, EachOperationLoadsItsRegisters) {
    // The function in BX and the arguments in AX DX CX DI that the operation
    // must load; the registers it has no use for are not looked at.
    struct Case {
        const char* what;
        std::function<void()> call;
        uint16_t function;
        std::optional<uint16_t> ax{}, dx{}, cx{}, di{};
    };
    const Case cases[] = {
        {"FmDriverCall0", [] { FmDriverCall0(); }, 0},
        {"FmSetInstruments",
         [] {
             FmSetInstruments(FarPtr{0x1234, 0x0028}, 16);
         },
         2, 0x0028, 0x1234, 16},
        {"FmDriverCall3", [] { FmDriverCall3(0xFFFF); }, 3, 0xFFFF},
        {"FmSetDriverClock", [] { FmSetDriverClock(12428); }, 4, 12428},
        {"FmDriverCall5", [] { FmDriverCall5(0xFFFE); }, 5, 0xFFFE},
        {"FmPlayMusic",
         [] {
             FmPlayMusic(FarPtr{0x1234, 0x03E8});
         },
         6, 0x03E8, 0x1234},
        {"FmStopMusic", FmStopMusic, 7},
        {"FmResetDriver", FmResetDriver, 8},
        {"FmPauseMusic", FmPauseMusic, 9},
        {"FmResumeMusic", FmResumeMusic, 10},
        {"FmDriverCall12", FmDriverCall12, 12},
        {"FmDriverCall13", FmDriverCall13, 13},
        {"FmDriverCall14", [] { FmDriverCall14(1, 2, 3, 4); }, 14, 1, 2, 3, 4},
        {"FmSetStatusAddress",
         [] {
             FmSetStatusAddress(FarPtr{0x4321, 0x0040});
         },
         1, 0x0040, 0x4321},
    };
    FakeFmDriver driver(*pc_, 0x80);
    ASSERT_NE(FindFmDriver(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = driver.calls().size();
        c.call();
        ASSERT_EQ(driver.calls().size(), before + 1) << "one driver call";
        const FakeFmDriver::Call& made = driver.calls().back();
        EXPECT_EQ(made.function, c.function);
        if (c.ax) {
            EXPECT_EQ(made.ax, *c.ax) << "AX";
        }
        if (c.dx) {
            EXPECT_EQ(made.dx, *c.dx) << "DX";
        }
        if (c.cx) {
            EXPECT_EQ(made.cx, *c.cx) << "CX";
        }
        if (c.di) {
            EXPECT_EQ(made.di, *c.di) << "DI";
        }
    }
}

TEST_F(FmDriverInterface, TestAndSetMusicStatus) {
    struct Case {
        uint8_t before, result, after;
    } cases[] = {{0, 0, 0}, {1, 1, 0xFF}, {0x42, 0x42, 0xFF}, {0xFF, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        MusicStatus.Store(c.before);
        EXPECT_EQ(TestAndSetMusicStatus(), c.result);
        EXPECT_EQ(MusicStatus.Load(), c.after);
    }
    // The interrupt flag comes back as it was found.
    EXPECT_TRUE(pc_->machine.InterruptsEnabled());
    const bool were_enabled = pc_->machine.DisableInterrupts();
    TestAndSetMusicStatus();
    EXPECT_FALSE(pc_->machine.InterruptsEnabled());
    pc_->machine.RestoreInterrupts(were_enabled);
    EXPECT_TRUE(pc_->machine.InterruptsEnabled());
}
