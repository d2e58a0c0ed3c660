#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/runtime/runtime.h"

using namespace platform;

namespace {

Registers Allocate(Pc& pc, uint16_t paragraphs) {
    Registers r;
    r.set_ah(0x48);
    r.bx = paragraphs;
    pc.machine.Intr(0x21, r);
    return r;
}

}  // namespace

TEST(Boot, LaysOutDosTheResidentSlotAndTheProgramInOrder) {
    BootOptions options;
    options.program = ProgramSizes{.code = 0x0123, .data = 0x0100, .stack = 0x0400, .heap = 0x0800};
    uint16_t resident_segment = 0;
    options.residents.push_back([&](Pc& pc) -> std::unique_ptr<ResidentProgram> {
        const Registers r = Allocate(pc, 0x40);
        EXPECT_FALSE(r.carry);
        resident_segment = r.ax;
        return nullptr;
    });
    auto pc = std::make_unique<Pc>(std::move(options));
    const ProgramImage& p = pc->program;
    EXPECT_GT(resident_segment, Dos::kFirstMcb);
    EXPECT_GT(p.psp, resident_segment);
    EXPECT_EQ(p.code, p.psp + ProgramImage::kPspParagraphs);
    EXPECT_EQ(p.data, p.code + 0x0123);
    EXPECT_EQ(p.stack, p.data + 0x0100);
    EXPECT_EQ(p.heap, p.stack + 0x0400);
    // The program's block belongs to its PSP, and DOS and the runtime own int 21h and 24h.
    EXPECT_EQ(pc->machine.memory().Read16(uint32_t(p.psp - 1) * 16 + 1), p.psp);
    EXPECT_EQ(pc->machine.GetVector(0x21).segment, Dos::kKernelSegment);
    EXPECT_NE(pc->machine.GetVector(0x24), pc->machine.GetVector(0x23));

    // Everything above the heap is free, up to A000:0000.
    const Registers fail = Allocate(*pc, 0xFFFF);
    EXPECT_TRUE(fail.carry);
    EXPECT_EQ(fail.ax, 8);
    const uint16_t free_start = uint16_t(p.heap + 0x0800);
    EXPECT_EQ(fail.bx, 0xA000 - free_start - 1);
    const Registers all = Allocate(*pc, fail.bx);
    EXPECT_FALSE(all.carry);
    EXPECT_EQ(all.ax, free_start + 1);

    // The globals the runtime keeps in emulated memory need a data segment.
    BootOptions no_data;
    no_data.program.data = 0;
    EXPECT_THROW(Pc{std::move(no_data)}, std::length_error);
}

TEST(Boot, ThePcOwnsItsResidentsAndDestroysThemFirstNewestFirst) {
    // A resident that still uses the machine as it goes, as the driver's
    // output thread does.
    struct Resident : ResidentProgram {
        Resident(Pc& pc, int id, std::vector<int>& gone) : pc(pc), id(id), gone(gone) {
            segment = Allocate(pc, 1).ax;
            pc.machine.memory().Write8(FarPtr{segment, 0}, uint8_t(id));
        }
        ~Resident() override {
            EXPECT_EQ(pc.machine.memory().Read8(FarPtr{segment, 0}), id);
            gone.push_back(id);
        }
        Pc& pc;
        int id;
        std::vector<int>& gone;
        uint16_t segment = 0;
    };
    struct Other : ResidentProgram {};
    std::vector<int> gone;
    BootOptions options;
    for (int id : {1, 2}) {
        options.residents.push_back([id, &gone](Pc& pc) -> std::unique_ptr<ResidentProgram> {
            return std::make_unique<Resident>(pc, id, gone);
        });
    }
    options.residents.push_back([](Pc&) -> std::unique_ptr<ResidentProgram> { return nullptr; });
    auto pc = std::make_unique<Pc>(std::move(options));
    ASSERT_NE(pc->resident<Resident>(), nullptr);
    EXPECT_EQ(pc->resident<Resident>()->id, 1);
    EXPECT_EQ(pc->resident<Other>(), nullptr);
    pc.reset();
    EXPECT_EQ(gone, (std::vector<int>{2, 1}));
}

// A program counts its parameters in a word; a command line beyond that is
// refused at boot rather than counted short.
TEST(Boot, TheCommandLineHoldsAtMostTheParametersAProgramCanCount) {
    BootOptions most;
    most.dos.arguments.assign(Dos::kMaxParameters, "a");
    Pc pc(std::move(most));
    AttachPc(&pc);
    EXPECT_EQ(ParamCount(), 65535);
    EXPECT_EQ(ParamStr(65535).view(), "a");
    AttachPc(nullptr);

    // One host argument too many, or as many parameters split out of one argument.
    std::string words;
    for (int i = 0; i < 65536; ++i) words += "a ";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>(65536, "a"), {words}}) {
        BootOptions more;
        more.dos.arguments = arguments;
        try {
            Pc refused(more);
            ADD_FAILURE() << "booted with " << refused.dos.parameters().size() << " parameters";
        } catch (const std::length_error& e) {
            EXPECT_NE(std::string(e.what()).find("65536 parameters"), std::string::npos) << e.what();
        }
    }
}

TEST(MemoryArena, FirstFitSplitsAndReportsTheLargestBlockOnFailure) {
    auto machine = std::make_unique<Machine>();
    MemoryArena arena(machine->memory(), 0x1000, 0x2000);  // 0FFFh paragraphs free
    const auto a = arena.Allocate(0x100, 0x50);
    const auto b = arena.Allocate(0x200, 0x50);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(a.segment, 0x1001);
    EXPECT_EQ(b.segment, 0x1102);
    // The chain is real bytes: 'M' blocks, then the free 'Z' rest.
    EXPECT_EQ(machine->memory().Read8(0x1000 * 16), 'M');
    EXPECT_EQ(machine->memory().Read16(0x1000 * 16 + 3), 0x100);
    const auto too_big = arena.Allocate(0x1000, 0x50);
    EXPECT_EQ(too_big.error, 8);
    EXPECT_EQ(too_big.largest, 0x0FFF - 0x100 - 1 - 0x200 - 1);
    // A request of 0 paragraphs succeeds with an empty block, as DOS gives one.
    const auto empty = arena.Allocate(0, 0x50);
    EXPECT_EQ(empty.error, 0);
    EXPECT_EQ(empty.segment, 0x1303);
    // The exact rest fits.
    const auto rest = arena.Allocate(too_big.largest - 1, 0x50);
    EXPECT_EQ(rest.error, 0);
    EXPECT_EQ(arena.Allocate(1, 0x50).error, 8);

    const auto block = arena.BlockContaining(FarPtr{0x1102, 0x1FFF}.Linear());
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->segment, 0x1102);
    EXPECT_EQ(block->paragraphs, 0x200);
    EXPECT_FALSE(arena.BlockContaining(FarPtr{0x1000, 0x0005}.Linear()).has_value());  // an MCB
}

TEST(MemoryArena, ATrashedChainIsReported) {
    auto machine = std::make_unique<Machine>();
    MemoryArena arena(machine->memory(), 0x1000, 0x2000);
    machine->memory().Write8(0x1000 * 16, 'X');
    EXPECT_EQ(arena.Allocate(1, 0x50).error, 7);
}
