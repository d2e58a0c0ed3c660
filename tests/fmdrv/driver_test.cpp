// The resident driver as the program sees it: its block and vector, each
// function's reply in any order of calls, the status byte, the exact length
// of a song, the register and call logs, and the settings it boots with.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "driver_fixture.h"
#include "temp_dir.h"

namespace fmdrv_test {
namespace {

using namespace platform;

constexpr const char* kSong =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "note 96 0 C4 96\n"
    "marker 100 9\n";

TEST_F(Driver, ResidentBlockSignatureAndVector) {
    Boot();
    ASSERT_TRUE(driver_);
    const Memory& m = pc_->machine.memory();
    const uint16_t seg = driver_->segment();
    EXPECT_EQ(pc_->machine.GetVector(0x80).segment, seg);
    const char expected[] = "FMDRV";
    for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(m.Read8(FarPtr{seg, uint16_t(0x103 + i)}), uint8_t(expected[i]));
    EXPECT_EQ(m.Read16(uint32_t(seg - 1) * 16 + 1), seg) << "the block's owner is the driver";
    const Registers before = Call(1, 0x1234, 0x5678);
    EXPECT_EQ((FarPtr{before.dx, before.ax}), driver_->default_status_address());
    EXPECT_EQ(driver_->default_status_address().segment, seg);
    const Registers again = Call(1, 0, 0);
    EXPECT_EQ((FarPtr{again.dx, again.ax}), (FarPtr{0x5678, 0x1234}));
}

TEST_F(Driver, VectorFromTheSetting) {
    for (const char* text : {"BF", "a5", "80"}) {
        FmDriverOptions o = FmDriverOptions::FromEnvironment(
            [&](const char* name) { return std::string(name) == "KORVANE_FMDRV" ? text : nullptr; });
        EXPECT_TRUE(o.notices.empty());
        o.audio = AudioOutputKind::kPull;
        Boot(o);
        const uint8_t n = uint8_t(std::stoul(text, nullptr, 16));
        EXPECT_EQ(driver_->vector(), n);
        EXPECT_EQ(pc_->machine.GetVector(n).segment, driver_->segment()) << text;
        if (n != 0x80) {
            EXPECT_NE(pc_->machine.GetVector(0x80).segment, driver_->segment()) << text;
        }
        TearDown();
    }
}

TEST_F(Driver, AbsentWhenTheSettingSaysNone) {
    FmDriverOptions o = FmDriverOptions::FromEnvironment(
        [](const char* name) { return std::string(name) == "KORVANE_FMDRV" ? "none" : nullptr; });
    Boot(o);
    EXPECT_FALSE(driver_);
    EXPECT_EQ(pc_->machine.GetVector(0x80).segment, Machine::kRomSegment);
}

TEST_F(Driver, VersionAndFunctionsWithoutAnEffect) {
    Boot();
    EXPECT_EQ(Call(0).ax, 0x0100);
    EXPECT_EQ(Call(3, 0xFFFF).ax, 0);
    for (uint16_t f : {12, 13, 14}) EXPECT_EQ(Call(f, 1, 2, 3, 4).ax, 0) << f;
    for (uint16_t f : {11, 15, 0x7FFF, 0xFFFF}) EXPECT_EQ(Call(f, 1, 2, 3, 4).ax, 0xFFFF) << f;
    EXPECT_FALSE(driver_->MusicActive());
}

struct CallOrder {
    const char* name;
    std::vector<int> functions;  // 6 plays the song
    std::vector<uint16_t> replies;
    uint8_t status;  // afterwards
    bool active;
};

void PrintTo(const CallOrder& c, std::ostream* os) { *os << c.name; }

class CallsInAnyOrder : public Driver, public ::testing::WithParamInterface<CallOrder> {};

// Whatever the order, each call answers for the state the music is in.
TEST_P(CallsInAnyOrder, EachCallAnswersForTheMusicsState) {
    const CallOrder& c = GetParam();
    Boot();
    const FarPtr song = Load(kSong);
    const FarPtr status = UseProgramStatus();
    std::vector<uint16_t> replies;
    for (int f : c.functions) {
        replies.push_back(f == 6 ? Call(6, Word(song, CmfLayout::kMusicOffset), song.segment).ax
                                 : Call(uint16_t(f)).ax);
    }
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(Status(status), c.status);
    EXPECT_EQ(driver_->MusicActive(), c.active);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CallsInAnyOrder,
    ::testing::Values(CallOrder{"StopBeforePlay", {7}, {1}, 0, false}, CallOrder{"PauseBeforePlay", {9}, {1}, 0, false},
                      CallOrder{"ResumeBeforePlay", {10}, {1}, 0, false},
                      CallOrder{"PlayBeforeInstruments", {6}, {0}, 0xFF, true},
                      CallOrder{"PlayTwice", {6, 6}, {0, 1}, 0xFF, true},
                      CallOrder{"PauseTwiceResumeTwice", {6, 9, 9, 10, 10}, {0, 0, 1, 0, 1}, 0xFF, true},
                      CallOrder{"StopTwice", {6, 7, 7}, {0, 0, 1}, 0, false},
                      CallOrder{"StopWhilePaused", {6, 9, 7, 10}, {0, 0, 0, 1}, 0, false},
                      CallOrder{"ResetWhilePlaying", {6, 8, 9}, {0, 0, 1}, 0, false},
                      CallOrder{"PlayAfterReset", {6, 8, 6}, {0, 0, 0}, 0xFF, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Play before any instrument table: the driver's own bank plays it.
TEST_F(Driver, PlayBeforeInstrumentsUsesTheDriversBank) {
    Boot();
    const FarPtr song = Load(kSong);
    EXPECT_EQ(Call(6, Word(song, CmfLayout::kMusicOffset), song.segment).ax, 0);
    std::vector<int16_t> block(49716 * 2);
    EXPECT_EQ(driver_->Render(block), block.size());
    EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](int16_t s) { return s != 0; }));
}

// The status byte through a song's life: FFh from play, a marker's value,
// unchanged while paused, 0 at the end; the address handed back after.
TEST_F(Driver, StatusByteThroughASong) {
    Boot();
    const FarPtr song = Load(kSong);
    const FarPtr status = UseProgramStatus();
    EXPECT_EQ(Start(song), 0);
    EXPECT_EQ(Status(status), 0xFF);
    std::vector<int16_t> block(size_t(TickSample(101, 12428)));
    driver_->Render(block);
    EXPECT_EQ(Status(status), 9);
    EXPECT_EQ(Call(9).ax, 0);
    EXPECT_EQ(driver_->Render(block), 0u);
    EXPECT_EQ(Status(status), 9);
    EXPECT_EQ(Call(10).ax, 0);
    RenderAll();
    EXPECT_EQ(Status(status), 0);
    const Registers back = Call(1, driver_->default_status_address().offset, driver_->default_status_address().segment);
    EXPECT_EQ((FarPtr{back.dx, back.ax}), status);
}

// A song lasts exactly as many samples as its ticks at its rate, then rings
// out one second; in pull mode Render says so.
TEST_F(Driver, SongLengthInSamplesIsExact) {
    Boot();
    EXPECT_EQ(Start(Load(kSong)), 0);
    EXPECT_EQ(RenderAll(), TickSample(192, 12428) + 49716);
}

// Function 4 with 0 means a divisor of 65536: 18.2 ticks a second.
TEST_F(Driver, ClockDivisorZeroIs65536) {
    Boot();
    const FarPtr song = Load(kSong);
    Start(song);
    Call(4, 0);
    EXPECT_EQ(RenderAll(), TickSample(192, 65536) + 49716);
}

// "<seconds>.<6 digits> <2 hex digits> <2 hex digits>"
bool IsRegisterLogLine(const std::string& l) {
    const size_t dot = l.find('.');
    if (dot == 0 || dot == std::string::npos || l.size() != dot + 7 + 6) return false;
    auto all = [&](size_t from, size_t n, const char* set) {
        return l.substr(from, n).find_first_not_of(set) == std::string::npos;
    };
    return all(0, dot, "0123456789") && all(dot + 1, 6, "0123456789") && l[dot + 7] == ' ' &&
           all(dot + 8, 2, "0123456789ABCDEF") && l[dot + 10] == ' ' && all(dot + 11, 2, "0123456789ABCDEF");
}

std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// KORVANE_OPL_LOG: one line per register write, timed in seconds of output
// since boot; KORVANE_FMDRV_LOG: one line per driver call and its reply.
TEST_F(Driver, RegisterAndCallLogs) {
    TempDir dir;
    FmDriverOptions o = Pull();
    o.opl_log_path = (dir.path() / "opl.log").string();
    o.call_log_path = (dir.path() / "calls.log").string();
    Boot(o);
    const FarPtr song = Load(kSong);
    Start(song);
    RenderAll();
    Call(7);
    driver_->Shutdown();

    const std::vector<std::string> opl = Lines(dir.path() / "opl.log");
    ASSERT_FALSE(opl.empty());
    for (const std::string& l : opl) ASSERT_TRUE(IsRegisterLogLine(l)) << l;
    EXPECT_EQ(opl.front(), "0.000000 01 20");
    // The note's key-on at tick 96: sample 49712 of 49716 a second.
    EXPECT_NE(std::find(opl.begin(), opl.end(), "0.999919 B0 31"), opl.end());

    const std::string seg = [&] {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", song.segment);
        return std::string(text);
    }();
    const std::vector<std::string> expected = {
        "FN=8 AX=0000 CX=0000 DX=0000 DI=0000 -> 0000",
        "FN=4 AX=308C CX=0000 DX=0000 DI=0000 -> 0000",
        "FN=2 AX=" +
            [&] {
                char t[8];
                std::snprintf(t, sizeof t, "%04X", Word(song, CmfLayout::kInstrumentOffset));
                return std::string(t);
            }() +
            " CX=0001 DX=" + seg + " DI=0000 -> 0000",
        "FN=6 AX=" +
            [&] {
                char t[8];
                std::snprintf(t, sizeof t, "%04X", Word(song, CmfLayout::kMusicOffset));
                return std::string(t);
            }() +
            " CX=0000 DX=" + seg + " DI=0000 -> 0000",
        "FN=7 AX=0000 CX=0000 DX=0000 DI=0000 -> 0001",
    };
    EXPECT_EQ(Lines(dir.path() / "calls.log"), expected);
}

// A song is started with the instrument count its version stores: one byte
// in 1.0, where the table's first byte follows it (read as a word the count
// would be 0101h here), a word in 1.1.
TEST_F(Driver, StartHandsOverTheInstrumentCountOfEitherVersion) {
    for (const char* version : {"1.0", "1.1"}) {
        TempDir dir;
        FmDriverOptions o = Pull();
        o.call_log_path = (dir.path() / "calls.log").string();
        Boot(o);
        Start(Load(CompiledSong(std::string("version ") + version + "\n" + kSong)));
        driver_->Shutdown();
        const std::vector<std::string> calls = Lines(dir.path() / "calls.log");
        ASSERT_EQ(calls.size(), 4u) << version;
        EXPECT_EQ(calls[2].substr(0, 5), "FN=2 ") << version;
        EXPECT_NE(calls[2].find(" CX=0001 "), std::string::npos) << version << ": " << calls[2];
        TearDown();
    }
}

struct SettingCase {
    std::map<std::string, std::string> env;
    bool resident;
    uint8_t vector;
    std::string_view core;
    AudioOutputKind audio;
    unsigned speed;
    size_t notices;
};

TEST(DriverSettings, FromTheEnvironment) {
    using K = AudioOutputKind;
    const SettingCase cases[] = {
        {{}, true, 0x80, "ym3812", K::kDevice, 1, 0},
        {{{"KORVANE_FMDRV", "none"}}, false, 0x80, "ym3812", K::kDevice, 1, 0},
        {{{"KORVANE_FMDRV", "bf"}}, true, 0xBF, "ym3812", K::kDevice, 1, 0},
        {{{"KORVANE_FMDRV", "100"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        // Outside the drivers' range: 21h is DOS's own.
        {{{"KORVANE_FMDRV", "21"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_FMDRV", "7F"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_FMDRV", "c0"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_FMDRV", "\x1b[2J"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_OPL", "DOSBox"}}, true, 0x80, "dosbox", K::kDevice, 1, 0},
        {{{"KORVANE_OPL", "ymf262"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_AUDIO", "none"}}, true, 0x80, "ym3812", K::kSilent, 1, 0},
        {{{"KORVANE_AUDIO", "wav:/tmp/x.wav"}}, true, 0x80, "ym3812", K::kWav, 1, 0},
        {{{"KORVANE_AUDIO", "wav:"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_SPEED", "8"}}, true, 0x80, "ym3812", K::kSilent, 8, 0},
        {{{"KORVANE_SPEED", "8"}, {"KORVANE_AUDIO", "wav:a.wav"}}, true, 0x80, "ym3812", K::kWav, 8, 0},
        {{{"KORVANE_SPEED", "0"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
        {{{"KORVANE_SPEED", "fast"}}, true, 0x80, "ym3812", K::kDevice, 1, 1},
    };
    for (const SettingCase& c : cases) {
        const FmDriverOptions o = FmDriverOptions::FromEnvironment([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        const std::string what = c.env.empty() ? "nothing set" : c.env.begin()->first + "=" + c.env.begin()->second;
        EXPECT_EQ(o.resident, c.resident) << what;
        EXPECT_EQ(o.vector, c.vector) << what;
        EXPECT_EQ(o.core->name, c.core) << what;
        EXPECT_EQ(o.audio, c.audio) << what;
        EXPECT_EQ(o.speed, c.speed) << what;
        ASSERT_EQ(o.notices.size(), c.notices) << what;
        for (const std::string& n : o.notices) {
            EXPECT_EQ(n.find('\x1b'), std::string::npos) << "a setting's bytes reach the terminal";
        }
    }
}

}  // namespace
}  // namespace fmdrv_test
