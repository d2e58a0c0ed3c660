// The chip cores, each as often in a process as its row says, and the bus
// the driver writes them through.
#include <adplug/opl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/opl/opl.h"
#include "platform/opl/opl_bus.h"
#include "platform/opl/registers/opl_registers.h"
#include "probe_opl.h"

namespace opl_test {
namespace {

using namespace platform;

// Rhythm mode's hi-hat and snare on channel 7, noise and all, held for the
// whole run: what a core keeping state for the whole process gets wrong.
const std::pair<uint8_t, uint8_t> kDrums[] = {
    {opl::kWaveSelectEnable, 0x20},
    {opl::kCharacter + opl::ModulatorSlot(7), 0x01},
    {opl::kCharacter + opl::CarrierSlot(7), 0x01},
    {opl::kAttackDecay + opl::ModulatorSlot(7), 0xF0},
    {opl::kAttackDecay + opl::CarrierSlot(7), 0xF0},
    {opl::kFnumLow + 7, 0x50},
    {opl::kKeyBlockFnum + 7, 0x0D},
    {opl::kRhythm, opl::kRhythmOn | opl::kHiHat | opl::kSnare},
};

// `count` chips of `core` at once, each given the same writes and played
// block by block, one after the other.
std::vector<std::vector<int16_t>> PlayTogether(const OplCore& core, size_t count) {
    std::vector<OplChip> chips;
    for (size_t i = 0; i < count; ++i) chips.push_back(MakeOplChip(core));
    for (OplChip& chip : chips) {
        for (const auto& [reg, value] : kDrums) chip->write(reg, value);
    }
    std::vector<std::vector<int16_t>> played(count);
    std::vector<int16_t> block(512);
    for (int b = 0; b < 40; ++b) {
        for (size_t i = 0; i < count; ++i) {
            chips[i]->update(block.data(), int(block.size()));
            played[i].insert(played[i].end(), block.begin(), block.end());
        }
    }
    return played;
}

// Two chips of a core that may run more than once play side by side as one
// plays alone; of a core that may not, a second is refused while the first
// exists, and may be made once it is gone.
TEST(ChipCores, EachRunsAsOftenInAProcessAsItsRowSays) {
    for (const OplCore& core : OplCores()) {
        SCOPED_TRACE(core.name);
        const std::vector<int16_t> alone = PlayTogether(core, 1).front();
        EXPECT_NE(alone, std::vector<int16_t>(alone.size(), 0));
        if (core.once_per_process) {
            OplChip first = MakeOplChip(core);
            EXPECT_THROW(MakeOplChip(core), std::logic_error);
            first.reset();
            EXPECT_NO_THROW(MakeOplChip(core));
        } else {
            for (const std::vector<int16_t>& played : PlayTogether(core, 2)) EXPECT_EQ(played, alone);
        }
    }
}

// A core's state is its factory's: a second row over the same factory is
// the same chip, and is refused while the first row's exists.
TEST(ChipCores, ARowThatSharesAOncePerProcessFactoryIsRefusedBesideIt) {
    for (const OplCore& core : OplCores()) {
        if (!core.once_per_process) continue;
        SCOPED_TRACE(core.name);
        const OplCore alias{"alias", core.strength, core.make, true};
        OplChip first = MakeOplChip(core);
        EXPECT_THROW(MakeOplChip(alias), std::logic_error);
        first.reset();
        OplChip second = MakeOplChip(alias);
        EXPECT_THROW(MakeOplChip(core), std::logic_error);
    }
}

TEST(ChipCores, AreFoundByTheirNamesInAnyCase) {
    EXPECT_EQ(&DefaultOplCore(), &OplCores().front());
    std::string names;
    for (const OplCore& core : OplCores()) {
        std::string upper(core.name);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindOplCore(core.name), &core);
        EXPECT_EQ(FindOplCore(upper), &core);
        names += (names.empty() ? "" : " or ") + std::string(core.name);
    }
    EXPECT_EQ(FindOplCore("ymf262"), nullptr);
    EXPECT_EQ(OplCoreNames(), names);
}

// A write that would leave a register as it is, is not made: the chip never
// sees it, and the register log (KORVANE_OPL_LOG) has no line for it. After
// a power-up no register is known, so the first write to each is made.
TEST(OplBus, LeavesOutAWriteThatWouldChangeNothing) {
    using Writes = std::vector<std::pair<uint8_t, uint8_t>>;
    struct Case {
        const char* what;
        Writes writes;
        Writes made;
    };
    const Case cases[] = {
        {"the same value again", {{0x20, 1}, {0x20, 1}}, {{0x20, 1}}},
        {"a value, another, and back", {{0x20, 1}, {0x20, 2}, {0x20, 2}, {0x20, 1}}, {{0x20, 1}, {0x20, 2}, {0x20, 1}}},
        {"0 first, as every register powers up", {{0xB0, 0}, {0xB0, 0}}, {{0xB0, 0}}},
        {"one value to two registers", {{0x20, 1}, {0x21, 1}}, {{0x20, 1}, {0x21, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver_rig::ProbeOpl chip;
        OplBus bus(chip);
        bus.EnableLog();
        for (int power_up = 0; power_up < 2; ++power_up) {
            chip.writes.clear();
            for (const auto& [reg, value] : c.writes) bus.Write(reg, value);
            Writes made;
            for (const auto& w : chip.writes) made.emplace_back(w.reg, w.value);
            EXPECT_EQ(made, c.made) << "power-up " << power_up;
            std::string lines;
            for (const auto& [reg, value] : c.made) {
                char line[16];
                std::snprintf(line, sizeof line, " %02X %02X\n", reg, value);
                lines += std::string("0.000000") + line;
            }
            EXPECT_EQ(bus.TakeLog(), lines);
            bus.Restart();
        }
    }
}

}  // namespace
}  // namespace opl_test
