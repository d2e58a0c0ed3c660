// Whatever a file holds, the driver neither crashes nor hangs, and reads and
// writes nothing outside the song's block and the status byte.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/fmdrv/cmf_layout.h"
#include "platform/machine/far_ptr.h"
#include "song_fixture.h"

namespace fmdrv_test {

using namespace driver_rig;
namespace {

using platform::CmfLayout;

constexpr const char* kHead =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n";

void SetWord(std::vector<uint8_t>& file, size_t at, uint16_t value) {
    file[at] = uint8_t(value);
    file[at + 1] = uint8_t(value >> 8);
}

struct BadInput {
    const char* name;
    std::string score;
    std::function<void(std::vector<uint8_t>&)> patch;  // after compiling
    std::function<void(platform::FmPlayback&)> call;   // after starting
    bool ends;                                         // within ten seconds
    size_t key_ons;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, PlaysSafelyWithinItsBlock) {
    const BadInput& c = GetParam();
    std::vector<uint8_t> file = CompiledSong(std::string(kHead) + c.score);
    if (c.patch) c.patch(file);
    ProbeOpl chip;
    SongRig rig(file, chip);
    const std::vector<uint8_t> before(rig.memory().data(), rig.memory().data() + platform::kAddressSpace);
    rig.Start();
    const uint64_t start = chip.samples;
    if (c.call) c.call(rig.playback());
    rig.RunToEnd(10 * 49716);
    EXPECT_EQ(!rig.playback().music_active(), c.ends);
    EXPECT_EQ(rig.status(), c.ends ? 0 : 0xFF);

    int keyed = 0;
    std::array<int, 256> regs{};
    for (const ProbeOpl::Write& w : chip.writes) {
        const bool rise = w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20) && !(regs[w.reg] & 0x20);
        regs[w.reg] = w.value;
        if (w.sample >= start && rise) ++keyed;
    }
    EXPECT_EQ(size_t(keyed), c.key_ons);

    const uint32_t status = rig.status_address().Linear();
    for (uint32_t a = 0; a < platform::kAddressSpace; ++a) {
        if (a != status) {
            ASSERT_EQ(rig.memory().data()[a], before[a]) << "written at " << a;
        }
    }
}

const char* const kNote = "note 0 0 C4 10\n";

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputs,
    ::testing::Values(
        BadInput{"MusicOffsetPastTheBlock", kNote, [](auto& f) { SetWord(f, CmfLayout::kMusicOffset, 0xFFF0); },
                 nullptr, true, 0},
        BadInput{"InstrumentOffsetPastTheBlock", kNote,
                 [](auto& f) { SetWord(f, CmfLayout::kInstrumentOffset, 0xFFF0); }, nullptr, true, 1},
        BadInput{"InstrumentCount65535", std::string("override instrument-count 65535\nprogram 0 0 127\n") + kNote,
                 nullptr, nullptr, true, 1},
        BadInput{"TableOverlapsTheMusic", std::string("program 0 0 5\n") + kNote,
                 [](auto& f) {
                     SetWord(f, CmfLayout::kInstrumentOffset,
                             uint16_t(f[CmfLayout::kMusicOffset] | f[CmfLayout::kMusicOffset + 1] << 8));
                     SetWord(f, CmfLayout::kInstrumentCount, 40);
                 },
                 nullptr, true, 1},
        BadInput{"NoEndOfTrack", std::string("end-of-track off\n") + kNote, nullptr, nullptr, true, 1},
        BadInput{"LongestDelta", "end-of-track off\nraw 0x0FFFFFFF 90 3C 40\n", nullptr, nullptr, false, 0},
        BadInput{"SysexLengthPastTheBlock", std::string("raw 0 F0 FF FF FF 7F 01 02\n") + kNote, nullptr, nullptr, true,
                 0},
        BadInput{"MetaLengthPastTheBlock", std::string("raw 0 FF 01 FF FF FF 7F 41\n") + kNote, nullptr, nullptr, true,
                 0},
        BadInput{"RunningStatusWithNoStatus", std::string("running-status off\nraw 0 3C\n") + kNote, nullptr, nullptr,
                 true, 1},
        BadInput{"NotesZeroAnd127", "note 0 0 0 10 1\nnote 0 1 127 10 127\n", nullptr, nullptr, true, 2},
        BadInput{"ControllerValuesPast127",
                 std::string("controller 0 0 0x66 200\ncontroller 0 0 0x68 255\ncontroller 0 0 0x69 128\n"
                             "controller 0 0 0x67 255\ncontroller 0 0 0x67 0x80\n") +
                     kNote,
                 nullptr, nullptr, true, 1},
        BadInput{"TransposeToTheTop", kNote, nullptr, [](auto& p) { p.SetTranspose(32767); }, true, 1},
        BadInput{"TransposeToTheBottom", kNote, nullptr, [](auto& p) { p.SetTranspose(-32768); }, true, 1},
        BadInput{"FastestClock", "note 0 0 C4 100000\n", nullptr, [](auto& p) { p.SetDriverClock(1); }, true, 1},
        BadInput{"TruncatedEvent", "end-of-track off\nraw 0 90 3C\n", nullptr, nullptr, true, 0},
        BadInput{"TruncatedDelta", "end-of-track off\nraw 0 90 3C 40 FF FF\n", nullptr, nullptr, true, 1},
        BadInput{"StatusByteInPlaceOfData", "end-of-track off\nraw 0 90 90 90 3C 40\n", nullptr, nullptr, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fmdrv_test
