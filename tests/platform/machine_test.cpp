#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

TEST(FarPtr, LinearAddressWrapsAtOneMebibyte) {
    EXPECT_EQ((FarPtr{0xB800, 0x0000}.Linear()), 0xB8000u);
    EXPECT_EQ((FarPtr{0xFFFF, 0x0010}.Linear()), 0x00000u);
    EXPECT_EQ((FarPtr{0xFFFF, 0xFFFF}.Linear()), 0x0FFEFu);
    EXPECT_EQ((FarPtr{0x1234, 0x5678}.Packed()), 0x12345678u);
}

TEST(Memory, AccessesWrapInsideTheAddressSpace) {
    auto machine = std::make_unique<Machine>();
    Memory& m = machine->memory();
    m.Write16(0xFFFFF, 0xBEEF);  // the high byte lands at address 0
    EXPECT_EQ(m.Read8(0xFFFFF), 0xEF);
    EXPECT_EQ(m.Read8(0x00000), 0xBE);
    // A word at a far pointer keeps to its segment.
    m.Write16(FarPtr{0x2000, 0xFFFF}, 0x1234);
    EXPECT_EQ(m.Read8(FarPtr{0x2000, 0x0000}), 0x12);
    const std::vector<uint8_t> bytes{1, 2, 3, 4};
    m.CopyIn(0xFFFFE, bytes);
    std::vector<uint8_t> back(4);
    m.CopyOut(0xFFFFE, back);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(m.Read8(0x00001), 4);
}

TEST(Machine, VectorsAreRealBytesAndStartOnAnIretStub) {
    auto machine = std::make_unique<Machine>();
    const FarPtr stub = machine->GetVector(0x80);
    EXPECT_EQ(machine->memory().Read8(stub.Linear()), 0xCF);
    machine->SetVector(0x80, FarPtr{0x1234, 0x0120});
    EXPECT_EQ(machine->memory().Read16(0x80 * 4), 0x0120);
    EXPECT_EQ(machine->memory().Read16(0x80 * 4 + 2), 0x1234);
    // An unhandled vector returns with the registers untouched.
    Registers r;
    r.ax = 0x1111;
    machine->Intr(0x80, r);
    EXPECT_EQ(r.ax, 0x1111);
}

TEST(Machine, IntrRunsTheHandlerAtTheVectorsAddressAndTracesIt) {
    auto machine = std::make_unique<Machine>();
    machine->RegisterHandler(FarPtr{0x1234, 0x0120}, [](Registers& r) { r.ax = uint16_t(r.bx + 1); });
    std::vector<std::pair<uint8_t, uint16_t>> seen;
    machine->AddTracer([&](uint8_t n, const Registers& in, const Registers& out) {
        seen.emplace_back(n, in.ax);
        EXPECT_EQ(out.ax, in.bx + 1);
    });
    machine->SetVector(0xBF, FarPtr{0x1234, 0x0120});
    Registers r;
    r.bx = 41;
    machine->Intr(0xBF, r);
    EXPECT_EQ(r.ax, 42);
    // The same code reached by another segment:offset spelling is the same handler.
    machine->SetVector(0xC0, FarPtr{0x1236, 0x0100});
    machine->Intr(0xC0, r);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 0xBF);
    EXPECT_EQ(seen[1].first, 0xC0);
}

TEST(Machine, MaskedInterruptsHoldOffTheHardwareInterrupt) {
    auto machine = std::make_unique<Machine>();
    // The line a hardware interrupt takes, to try it without waiting on it.
    std::mutex* const line = machine->AcceptHardwareInterrupt().mutex();
    const auto line_is_free = [line] {
        bool taken = false;
        // From a thread of its own, as the driver's output thread takes it.
        std::thread([&] { taken = std::unique_lock<std::mutex>(*line, std::try_to_lock).owns_lock(); }).join();
        return taken;
    };
    ASSERT_TRUE(line_is_free());

    EXPECT_TRUE(machine->DisableInterrupts());
    EXPECT_FALSE(machine->DisableInterrupts());  // already masked
    machine->RestoreInterrupts(false);           // the inner restore leaves them masked
    EXPECT_FALSE(machine->InterruptsEnabled());
    EXPECT_FALSE(line_is_free());

    // An interrupt that comes while they are masked is serviced once they are
    // enabled again, and sees them enabled.
    bool enabled_when_serviced = false;
    std::thread timer([&] {
        auto held = machine->AcceptHardwareInterrupt();
        enabled_when_serviced = machine->InterruptsEnabled();
    });
    machine->RestoreInterrupts(true);
    timer.join();
    EXPECT_TRUE(enabled_when_serviced);
    EXPECT_TRUE(machine->InterruptsEnabled());
    EXPECT_TRUE(line_is_free());
}
