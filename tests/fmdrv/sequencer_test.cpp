// The CMF sequencer and the voices behind it, checked through the register
// writes a recording chip saw, each at the sample it came on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fmdrv/pitch_table.h"
#include "song_fixture.h"

namespace fmdrv_test {

using namespace driver_rig;
namespace {

// Modulator register offsets of the nine voices.
constexpr int kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

struct TimingCase {
    int ticks_per_second;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.ticks_per_second << " ticks a second"; }

class EventTiming : public ::testing::TestWithParam<TimingCase> {};

// Every note starts on the very sample its absolute tick falls on, however
// many ticks and events came before: no rounding accumulates.
TEST_P(EventTiming, NotesStartOnTheSampleOfTheirTick) {
    const int tps = GetParam().ticks_per_second;
    const uint64_t divisor = 1193180 / uint64_t(tps);
    const std::vector<uint64_t> ticks = {0, 1, 7, 96, 1000, 12345};
    std::string score = "ticks-per-second " + std::to_string(tps) + "\n" + kOrgan;
    for (size_t i = 0; i < ticks.size(); ++i) {
        score += "note " + std::to_string(ticks[i]) + " " + std::to_string(i) + " C4 1\n";
    }
    PlayedSong song(score);
    song.rig->RunToEnd(uint64_t(1) << 36);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), ticks.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ons[i].sample, TickSample(ticks[i], divisor)) << "tick " << ticks[i];
    }
}

INSTANTIATE_TEST_SUITE_P(TickRates, EventTiming,
                         ::testing::Values(TimingCase{96}, TimingCase{1000}, TimingCase{19}, TimingCase{185}),
                         [](const auto& info) { return std::to_string(info.param.ticks_per_second) + "Hz"; });

// The status byte changes on the exact sample of its event: not one before.
TEST(EventTiming, MarkerLandsOnItsSample) {
    PlayedSong song(std::string(kOrgan) + "marker 10 5\nnote 0 0 C4 40\n");
    const uint64_t at = TickSample(10, kDivisor96);
    song.Run(size_t(at));
    EXPECT_EQ(song.rig->status(), 0xFF);
    song.Run(1);
    EXPECT_EQ(song.rig->status(), 5);
}

// The driver clock may change while a song waits: the wait is timed afresh
// at the new rate from the last event.
TEST(EventTiming, ClockChangeRetimesTheWaitFromTheLastEvent) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 C4 1\nnote 100 1 D4 1\n");
    song.Run(1000);
    song.playback().SetDriverClock(1193);  // 1000 ticks a second
    song.rig->RunToEnd(uint64_t(1) << 30);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[1].sample, TickSample(1, kDivisor96) + TickSample(99, 1193));
}

// Whole semitones of the driver's table and the block of each note, for
// every note 0-127: notes 0-23 share block 0, notes from 108 up are in block
// 7, and notes 120-127 all play its B.
TEST(Pitch, FnumAndBlockOfEveryNote) {
    constexpr int kSemitone[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};
    std::string score = std::string(kOrgan) + "seq 0 0 :";
    for (int n = 0; n < 128; ++n) score += " " + std::to_string(n) + (n == 0 ? "/2" : "");
    PlayedSong song(score + "\n");
    song.rig->RunToEnd(uint64_t(1) << 30);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), 128u);
    for (int n = 0; n < 128; ++n) {
        const int block = n < 24 ? 0 : std::min(n / 12 - 1, 7);
        EXPECT_EQ(ons[size_t(n)].fnum, kSemitone[n >= 120 ? 11 : n % 12]) << "note " << n;
        EXPECT_EQ(ons[size_t(n)].block, block) << "note " << n;
    }
}

struct EdgeCase {
    const char* tune;  // controllers before the note
    int note;
    int fnum;
    int block;
};

// A tuning below C borrows from the block below, but block 0 stops at its
// lowest pitch; a tuning up starts from the semitone looked up, so notes
// 120-127 tune from their B.
TEST(Pitch, TuningAtTheEdgesOfTheRange) {
    const EdgeCase cases[] = {
        {"down 4", 60, TableFnum(767), 3},            // C4 borrows from the block below
        {"down 4", 24, TableFnum(767), 0},            // the lowest C that can borrow
        {"down 4", 12, 343, 0},                       // block 0 has none below: its lowest pitch
        {"down 127", 0, 343, 0},                      //
        {"down 4", 108, TableFnum(767), 6},           // block 7 by the table, one below it tuned down
        {"up 127", 120, TableFnum(11 * 64 + 31), 7},  // tuned from the B it plays
        {"up 127", 119, TableFnum(11 * 64 + 31), 7},
    };
    for (const EdgeCase& c : cases) {
        PlayedSong song(std::string(kOrgan) + "transpose 0 0 " + c.tune + "\nnote 0 0 " + std::to_string(c.note) +
                        " 10\n");
        song.Run(100);
        const std::vector<KeyOn> ons = song.KeyOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].fnum, c.fnum) << c.tune << ", note " << c.note;
        EXPECT_EQ(ons[0].block, c.block) << c.tune << ", note " << c.note;
    }
}

// The tune controllers reach at most 31 steps, so only the table itself can
// carry a step past B: into the block above, and at block 7 no further.
TEST(Pitch, StepsPastTheOctaveCarryIntoTheBlockAbove) {
    EXPECT_EQ(platform::NotePitch(95, 64), (platform::OplPitch{343, 7}));
    EXPECT_EQ(platform::NotePitch(107, 64), (platform::OplPitch{uint16_t(TableFnum(767)), 7}));
    EXPECT_EQ(platform::NotePitch(127, 64), (platform::OplPitch{uint16_t(TableFnum(767)), 7}));
}

// The nine voices are shared: the tenth note takes the voice sounding
// longest, and the note it displaced no longer owns it when it ends.
TEST(VoiceAllocation, TenthNoteStealsTheLongestSoundingVoice) {
    std::string score = kOrgan;
    for (int i = 0; i < 9; ++i) score += "note 0 0 " + std::to_string(60 + i) + " 100\n";
    score += "note 10 0 69 100\n";
    PlayedSong song(score);
    song.rig->RunToEnd(uint64_t(1) << 30);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), 10u);
    for (int v = 0; v < 9; ++v) EXPECT_EQ(ons[size_t(v)].voice, v);
    EXPECT_EQ(ons[9].voice, 0);
    EXPECT_EQ(ons[9].sample, TickSample(10, kDivisor96));
    EXPECT_EQ(ons[9].fnum, 577);  // A
    // Note 60 ends at tick 100, but voice 0 now sounds note 69 until tick 110.
    EXPECT_TRUE(song.RegsAt(TickSample(105, kDivisor96))[0xB0] & 0x20);
    EXPECT_FALSE(song.RegsAt(TickSample(110, kDivisor96))[0xB0] & 0x20);
}

struct VoiceCase {
    const char* name;
    std::string score;
    std::vector<int> voices;  // of the key-ons, in order
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class VoiceChoice : public ::testing::TestWithParam<VoiceCase> {};

// A note takes a voice its channel let go, then a voice never used, then any
// voice let go, each time the lowest-numbered; with all nine sounding, the
// one sounding longest.
TEST_P(VoiceChoice, EachNoteTakesTheVoiceOfItsRule) {
    PlayedSong song(std::string(kOrgan) + GetParam().score);
    song.rig->RunToEnd(uint64_t(1) << 30);
    std::vector<int> voices;
    for (const KeyOn& on : song.KeyOns()) voices.push_back(on.voice);
    EXPECT_EQ(voices, GetParam().voices);
}

// Nine notes on channels 0-8, let go in turn from voice 8 down to voice 0 by tick 90.
std::string NineReleasedDownwards() {
    std::string score;
    for (int i = 0; i < 9; ++i) score += "note 0 " + std::to_string(i) + " 60 " + std::to_string(90 - 10 * i) + "\n";
    return score;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, VoiceChoice,
    ::testing::Values(
        // Voice 1 was let go first, but voice 0 is the lower.
        VoiceCase{"OwnReleasedLowestFirst", "note 0 0 60 20\nnote 0 0 62 10\nnote 30 0 64 10\n", {0, 1, 0}},
        VoiceCase{"OwnReleasedBeforeNeverUsed", "note 0 0 60 10\nnote 0 1 62 10\nnote 20 1 64 10\n", {0, 1, 1}},
        VoiceCase{"NeverUsedBeforeAnotherChannelsReleased", "note 0 0 60 10\nnote 20 1 62 10\n", {0, 1}},
        VoiceCase{"AnyReleasedLowestFirst",
                  NineReleasedDownwards() + "note 100 9 62 10\nnote 100 10 64 10\n",
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}},
        // Voice 0 is keyed again at tick 6: voice 1 has sounded longest.
        VoiceCase{"StealsTheLongestSounding",
                  "note 0 0 60 5\nseq 0 0 : 61+62+63+64+65+66+67+68/100\nnote 6 0 70 50\nnote 10 1 72 10\n",
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}},
        // Released voices of four channels compete: at tick 70 voice 1
        // (channel 1, let go at 67) before voice 4 (channel 2, at 65); at 72
        // channel 1 finds its voice taken and has voice 4; at 85 channel 2
        // has its own voice 2 back and channel 3 the lowest of the rest.
        VoiceCase{"BusySong",
                  "note 0 0 60 40\nnote 0 1 64 20\nnote 0 2 67 30\nnote 0 3 72 10\n"
                  "note 12 3 74 30\nnote 25 2 69 40\nnote 45 1 65 22\n"
                  "note 50 0 62 30\nnote 50 2 70 30\n"
                  "note 60 3 76 30\nnote 60 3 77 30\nnote 60 3 78 30\nnote 60 3 79 30\nnote 60 3 80 30\n"
                  "note 70 0 67 10\nnote 72 1 60 10\nnote 85 2 72 10\nnote 85 3 74 10\n",
                  {0, 1, 2, 3, 3, 4, 1, 0, 2, 3, 5, 6, 7, 8, 1, 4, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Program changes take the instrument at the program number modulo the count.
TEST(Instruments, ProgramsWrapAroundTheCount) {
    const std::string bank =
        "instrument a 11 01 00 00 F0 F0 00 00 00 00 00\n"
        "instrument b 12 01 00 00 F0 F0 00 00 00 00 00\n"
        "instrument c 13 01 00 00 F0 F0 00 00 00 00 00\n";
    const std::pair<int, int> cases[] = {{0, 0x11}, {2, 0x13}, {3, 0x11}, {4, 0x12}, {127, 0x12}};
    for (const auto& [program, character] : cases) {
        PlayedSong song(bank + "program 0 0 " + std::to_string(program) + "\nnote 0 0 C4 10\n");
        song.Run(2000);
        const std::vector<KeyOn> ons = song.KeyOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(song.RegsAt(ons[0].sample)[0x20 + kMod[ons[0].voice]], character) << "program " << program;
    }
}

// A program change reprograms the channel's sounding voices at once.
TEST(Instruments, ProgramChangeReprogramsSoundingNotes) {
    PlayedSong song(
        "instrument a 11 01 00 00 F0 F0 00 00 00 00 00\n"
        "instrument b 12 01 00 00 F0 F0 00 00 00 00 00\n"
        "note 0 0 C4 100\nprogram 50 0 b\n");
    song.rig->RunToEnd(uint64_t(1) << 30);
    EXPECT_EQ(song.RegsAt(TickSample(49, kDivisor96))[0x20], 0x11);
    EXPECT_EQ(song.RegsAt(TickSample(50, kDivisor96))[0x20], 0x12);
    EXPECT_TRUE(song.RegsAt(TickSample(50, kDivisor96))[0xB0] & 0x20);
}

// Velocity scales the carrier's loudness by (velocity | 80h) / 256.
TEST(Instruments, VelocityScalesTheCarrierLevel) {
    const std::pair<int, int> cases[] = {{127, 0x40 | 1}, {64, 0x40 | 16}, {1, 0x40 | 32}};
    for (const auto& [velocity, level] : cases) {
        PlayedSong song("instrument a 01 01 00 40 F0 F0 00 00 00 00 00\nnote 0 0 C4 10 " + std::to_string(velocity) +
                        "\n");
        song.Run(100);
        EXPECT_EQ(song.RegsAt(0)[0x43], level) << "velocity " << velocity;
    }
}

struct Drum {
    const char* channel;
    int bit;          // in BDh
    int pitch_voice;  // A0h/B0h + this
    int op;           // the operator slot it loads (the bass drum: its modulator, and the carrier at +3)
};

void PrintTo(const Drum& d, std::ostream* os) { *os << d.channel; }

class RhythmMode : public ::testing::TestWithParam<Drum> {};

// The modulator and carrier levels differ in their key-scale bits too.
constexpr const char* kKit = "instrument kit 31 32 45 86 A7 B8 C9 DA 01 02 0E\n";

// Each drum loads its instrument into its own slot at each stroke, takes its
// pitch from its shared voice without keying it on, and strikes by its BDh bit.
TEST_P(RhythmMode, DrumStrokeWritesItsSlotPitchAndBit) {
    const Drum d = GetParam();
    const bool bass = d.bit == 0x10;
    PlayedSong song(std::string(kKit) +
                    "rhythm 0 on\n"
                    "program 0 " +
                    std::string(d.channel) +
                    " kit\n"
                    "note 10 " +
                    d.channel +
                    " C4 20 127\n"
                    "note 40 " +
                    d.channel +
                    " D4 20 64\n"
                    "note 50 " +
                    d.channel + " E4 5\n");  // a retrigger while D4 sounds
    song.rig->RunToEnd(uint64_t(1) << 30);
    const uint64_t on = TickSample(10, kDivisor96);
    const auto r = song.RegsAt(on);
    EXPECT_EQ(r[0xBD], 0xE0 | d.bit);
    EXPECT_EQ(r[0xA0 + d.pitch_voice], 343 & 0xFF);
    EXPECT_EQ(r[0xB0 + d.pitch_voice], 4 << 2 | 1);  // block 4, F-number 343 = 157h, no key-on
    // The sounding slot's level is the record's carrier level, 86h, at the
    // stroke's velocity: at 127, 63 - ((255 * 57) >> 8) = 7.
    const int level_reg = bass ? 0x43 + d.op : 0x40 + d.op;
    EXPECT_EQ(r[level_reg], 0x80 | 7);
    if (bass) {
        EXPECT_EQ(r[0x20 + d.op], 0x31);
        EXPECT_EQ(r[0x23 + d.op], 0x32);
        EXPECT_EQ(r[0x40 + d.op], 0x45);
        EXPECT_EQ(r[0x60 + d.op], 0xA7);
        EXPECT_EQ(r[0x63 + d.op], 0xB8);
        EXPECT_EQ(r[0xC0 + d.pitch_voice], 0x0E);
    } else {
        // One operator: the record's modulator half, whichever slot it is.
        EXPECT_EQ(r[0x20 + d.op], 0x31);
        EXPECT_EQ(r[0x60 + d.op], 0xA7);
        EXPECT_EQ(r[0x80 + d.op], 0xC9);
        EXPECT_EQ(r[0xE0 + d.op], 0x01);
    }
    // Velocity 64: half the loudness units, 63 - ((192 * 57) >> 8) = 21.
    EXPECT_EQ(song.RegsAt(TickSample(40, kDivisor96))[level_reg], 0x80 | 21);
    // Note-off clears the bit; a retrigger clears it and sets it again on the same sample.
    EXPECT_EQ(song.RegsAt(TickSample(30, kDivisor96))[0xBD], 0xE0);
    std::vector<int> bd;
    for (const auto& w : song.WritesTo(0xBD)) {
        if (w.sample == TickSample(50, kDivisor96)) bd.push_back(w.value);
    }
    EXPECT_EQ(bd, (std::vector<int>{0xE0, 0xE0 | d.bit}));
    // D4's off at tick 60 is not the sounding note's: E4 sounds on until 55.
    EXPECT_EQ(song.RegsAt(TickSample(54, kDivisor96))[0xBD], 0xE0 | d.bit);
    EXPECT_EQ(song.RegsAt(TickSample(55, kDivisor96))[0xBD], 0xE0);
    for (const auto& w : song.Writes()) {
        if (w.reg >= 0xB6 && w.reg <= 0xB8) {
            EXPECT_FALSE(w.value & 0x20) << "key-on in a drum voice";
        }
    }
}

// A program change loads the drum's operators at once, the level as the
// record has it, and touches neither its pitch nor its bit.
TEST_P(RhythmMode, ProgramChangeLoadsTheDrumAtOnce) {
    const Drum d = GetParam();
    PlayedSong song(std::string(kKit) + "end-of-track 20\nrhythm 0 on\nprogram 10 " + d.channel + " kit\n");
    song.rig->RunToEnd(uint64_t(1) << 30);
    std::map<int, int> loaded;
    for (const auto& w : song.Writes()) {
        if (w.sample == TickSample(10, kDivisor96)) loaded[w.reg] = w.value;
    }
    const std::map<int, int> expected =
        d.bit == 0x10
            ? std::map<int, int>{{0x20 + d.op, 0x31}, {0x23 + d.op, 0x32}, {0x40 + d.op, 0x45}, {0x43 + d.op, 0x86},
                                 {0x60 + d.op, 0xA7}, {0x63 + d.op, 0xB8}, {0x80 + d.op, 0xC9}, {0x83 + d.op, 0xDA},
                                 {0xE0 + d.op, 0x01}, {0xE3 + d.op, 0x02}, {0xC6, 0x0E}}
            : std::map<int, int>{{0x20 + d.op, 0x31},
                                 {0x40 + d.op, 0x45},
                                 {0x60 + d.op, 0xA7},
                                 {0x80 + d.op, 0xC9},
                                 {0xE0 + d.op, 0x01}};
    EXPECT_EQ(loaded, expected);
}

INSTANTIATE_TEST_SUITE_P(Drums, RhythmMode,
                         ::testing::Values(Drum{"bd", 0x10, 6, 0x10}, Drum{"sd", 0x08, 7, 0x14},
                                           Drum{"tom", 0x04, 8, 0x12}, Drum{"cym", 0x02, 8, 0x15},
                                           Drum{"hh", 0x01, 7, 0x11}),
                         [](const auto& info) { return std::string(info.param.channel); });

// In rhythm mode six voices are melodic; the seventh note steals one of them.
TEST(RhythmModeVoices, SixMelodicVoicesAndAFullResetAtEachSwitch) {
    std::string score = std::string(kOrgan) + "instrument other 21 21 10 10 F0 F0 00 00 00 00 00\n" +
                        "program 0 0 other\nnote 0 0 C4 5\nrhythm 10 on\n";
    for (int i = 0; i < 7; ++i) score += "note 20 0 " + std::to_string(60 + i) + " 10\n";
    score += "note 40 3 C4 5\n";
    PlayedSong song(score);
    song.rig->RunToEnd(uint64_t(1) << 30);
    // The switch reloads the reset instrument everywhere and forgets programs.
    const auto after = song.RegsAt(TickSample(10, kDivisor96));
    for (int v = 0; v < 9; ++v) EXPECT_EQ(after[0x20 + kMod[v]], 0x01) << "voice " << v;
    EXPECT_EQ(after[0xBD], 0xE0);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), 9u);
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(ons[i].voice, int(i - 1));
    EXPECT_EQ(ons[7].voice, 0);
    // Program 0 again on the other channel: the reset instrument is gone from voice 0.
    EXPECT_EQ(song.RegsAt(ons[8].sample)[0x20 + kMod[ons[8].voice]], 0x01);
}

// Every register write made at one tick, in order: a write not listed was not made.
struct TickWrites {
    uint64_t tick;
    std::vector<std::pair<int, int>> writes;  // register, value
};

struct WritesCase {
    const char* name;
    std::string score;
    std::vector<TickWrites> ticks;
    std::vector<uint64_t> key_ons;  // the ticks of every key-on of the song
};

void PrintTo(const WritesCase& c, std::ostream* os) { *os << c.name; }

class ExactWrites : public ::testing::TestWithParam<WritesCase> {};

TEST_P(ExactWrites, EachTickWritesExactlyThese) {
    const WritesCase& c = GetParam();
    PlayedSong song(c.score);
    song.rig->RunToEnd(uint64_t(1) << 30);
    for (const TickWrites& t : c.ticks) {
        std::vector<std::pair<int, int>> writes;
        for (const auto& w : song.Writes()) {
            if (w.sample == TickSample(t.tick, kDivisor96)) writes.emplace_back(w.reg, w.value);
        }
        EXPECT_EQ(writes, t.writes) << "tick " << t.tick;
    }
    std::vector<uint64_t> key_ons;
    for (const KeyOn& on : song.KeyOns()) key_ons.push_back(on.sample);
    std::vector<uint64_t> expected;
    for (const uint64_t tick : c.key_ons) expected.push_back(TickSample(tick, kDivisor96));
    EXPECT_EQ(key_ons, expected);
}

INSTANTIATE_TEST_SUITE_P(
    DriverRules, ExactWrites,
    ::testing::Values(
        // The switch loads the reset instrument under the held C4 and keys
        // nothing off; D5 on the freed voice 0 changes its pitch with the key
        // still on: no key-off before it, no new attack.
        WritesCase{"RhythmSwitchLeavesAHeldNoteKeyed",
                   std::string(kOrgan) + "instrument other 21 22 10 15 E1 E2 43 44 01 02 06\n"
                                         "program 0 0 other\nnote 0 0 C4 100\nrhythm 10 on\nnote 20 0 D5 10\n",
                   {{10,
                     {{0x20, 0x01},
                      {0x23, 0x11},
                      {0x40, 0x4F},
                      {0x60, 0xF1},
                      {0x63, 0xF2},
                      {0x80, 0x53},
                      {0x83, 0x74},
                      {0xE0, 0x00},
                      {0xE3, 0x00},
                      {0xC0, 0x08},
                      {0x43, 0x00},
                      {0xBD, 0xE0}}},
                    {20, {{0x43, 0x01}, {0xA0, 385 & 0xFF}, {0xB0, 0x20 | 5 << 2 | 385 >> 8}}}},
                   {0}},
        // At velocity 40, a's carrier level 4Ah is written as 5Dh. The program
        // change writes b's levels as stored, 07h and 85h; velocity 40 counts
        // again only at the next note-on: 63 - ((168 * 58) >> 8) = 25.
        WritesCase{"ProgramChangeWritesTheRecordsLevels",
                   "instrument a 11 01 00 4A F0 F0 00 00 00 00 00\n"
                   "instrument b 12 01 07 85 F0 F0 00 00 00 00 00\n"
                   "note 0 0 C4 20 40\nprogram 10 0 b\nnote 30 0 C4 10 40\n",
                   {{10, {{0x20, 0x12}, {0x40, 0x07}, {0x43, 0x85}}}, {30, {{0x43, 0x80 | 25}, {0xB0, 0x31}}}},
                   {0, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TransposeCase {
    int semitones;
    int note;
    int fnum;
    int block;
};

// Function 5 moves every note by whole semitones, clamped to notes 0-127.
TEST(Transpose, DriverFunctionShiftsEveryNote) {
    const TransposeCase cases[] = {{0, 60, 343, 4},   {12, 60, 343, 5},   {-1, 60, 647, 3},     {-100, 60, 343, 0},
                                   {100, 60, 647, 7}, {32767, 0, 647, 7}, {-32768, 127, 343, 0}};
    for (const TransposeCase& c : cases) {
        PlayedSong song(std::string(kOrgan) + "note 0 0 " + std::to_string(c.note) + " 10\n");
        song.playback().SetTranspose(int16_t(c.semitones));
        song.Run(100);
        const std::vector<KeyOn> ons = song.KeyOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].fnum, c.fnum) << c.semitones;
        EXPECT_EQ(ons[0].block, c.block) << c.semitones;
    }
}

TEST(Transpose, SoundingNotesFollowFunctionFive) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 C4 100\n");
    song.Run(1000);
    song.playback().SetTranspose(2);
    song.Run(1);
    const auto r = song.RegsAt(1000);
    EXPECT_EQ(r[0xA0], 385 & 0xFF);
    EXPECT_EQ(r[0xB0], 0x20 | 4 << 2 | 385 >> 8);
}

struct TuneCase {
    const char* controllers;
    int steps;  // from A4, in 1/64 semitones
};

// Controllers 68h/69h tune a channel up or down in 1/256 semitones, each
// replacing the one before.
TEST(Transpose, TuneControllersOffsetTheChannel) {
    const TuneCase cases[] = {{"transpose 0 0 up 64\n", 16},
                              {"transpose 0 0 down 64\n", -16},
                              {"transpose 0 0 up 127\n", 31},
                              {"transpose 0 0 up 64\ntranspose 0 0 down 32\n", -8},
                              {"transpose 0 1 up 64\n", 0}};
    for (const TuneCase& c : cases) {
        PlayedSong song(std::string(kOrgan) + c.controllers + "note 0 0 A4 10\n");
        song.Run(100);
        const std::vector<KeyOn> ons = song.KeyOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].fnum, TableFnum(9 * 64 + c.steps)) << c.controllers;
        EXPECT_EQ(ons[0].block, 4);
    }
}

TEST(Transpose, SoundingNotesFollowTheTuneControllers) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 A4 100\ntranspose 50 0 up 64\n");
    song.rig->RunToEnd(uint64_t(1) << 30);
    const auto r = song.RegsAt(TickSample(50, kDivisor96));
    EXPECT_EQ(r[0xA0] | (r[0xB0] & 3) << 8, TableFnum(9 * 64 + 16));
    EXPECT_TRUE(r[0xB0] & 0x20);
}

// Rules of the stream and the drums a song could get past unheard, each a
// song and what its register writes must show.
struct StreamRule {
    const char* name;
    const char* rule;
    std::string score;
    std::function<void(PlayedSong&)> check;
};

void PrintTo(const StreamRule& r, std::ostream* os) { *os << r.rule; }

class StreamRules : public ::testing::TestWithParam<StreamRule> {};

TEST_P(StreamRules, HoldForEverySong) {
    PlayedSong song(std::string(kOrgan) + GetParam().score);
    GetParam().check(song);
}

// The byte offset of `bytes` in the song's file.
uint16_t OffsetOf(const std::string& score, const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> image = CompiledSong(std::string(kOrgan) + score);
    const auto at = std::search(image.begin(), image.end(), bytes.begin(), bytes.end());
    EXPECT_NE(at, image.end());
    return uint16_t(at - image.begin());
}

// A first song ends on a note-on, then stops; a second begins with two
// bytes that would be another note-on by the first song's running status.
const char* const kTwoSongs = "end-of-track off\nnote 0 0 C4 96\nraw 200 FF 2F 00\nraw 200 3C 7F\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, StreamRules,
    ::testing::Values(
        StreamRule{"DrumNoteOffForAnotherNote", "a drum's note-off for another note leaves the drum sounding",
                   "rhythm 0 on\nnote 0 bd C3 96\nraw 10 8B 3E 40\n",
                   [](PlayedSong& song) {
                       song.Run(size_t(TickSample(100, kDivisor96)));
                       EXPECT_TRUE(song.RegsAt(TickSample(50, kDivisor96))[0xBD] & 0x10);
                       EXPECT_FALSE(song.RegsAt(TickSample(99, kDivisor96))[0xBD] & 0x10);
                   }},
        StreamRule{"RunningStatusOfASongBefore", "running status does not carry over into the next song", kTwoSongs,
                   [](PlayedSong& song) {
                       song.Run(1000);
                       ASSERT_TRUE(song.playback().Stop());
                       const uint16_t second = OffsetOf(kTwoSongs, {0xFF, 0x2F, 0x00, 0x00, 0x3C, 0x7F}) + 3;
                       ASSERT_TRUE(song.playback().Play(song.rig->At(second)));
                       song.rig->RunToEnd(uint64_t(1) << 30);
                       EXPECT_EQ(song.KeyOns().size(), 1u);
                   }},
        StreamRule{"DataByteWithItsHighBitSet", "a data byte keeps only its low seven bits",
                   "raw 0 90 BC 7F\nraw 48 80 BC 00\n",
                   [](PlayedSong& song) {
                       song.rig->RunToEnd(uint64_t(1) << 30);
                       PlayedSong c4(std::string(kOrgan) + "note 0 0 C4 48\n");
                       c4.rig->RunToEnd(uint64_t(1) << 30);
                       const std::vector<KeyOn> ons = song.KeyOns(), expected = c4.KeyOns();
                       ASSERT_EQ(ons.size(), 1u);
                       ASSERT_EQ(expected.size(), 1u);
                       EXPECT_EQ(ons[0].fnum, expected[0].fnum);
                       EXPECT_EQ(ons[0].block, expected[0].block);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Markers put their value in the status byte; a marker 0 is ignored, since
// 0 tells the program the music is over.
TEST(StatusByte, MarkersThenZeroAtTheEnd) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 C4 40\nmarker 10 5\nmarker 20 0\nmarker 30 127\n");
    EXPECT_EQ(song.rig->status(), 0xFF);
    const std::pair<uint64_t, int> expected[] = {{9, 0xFF}, {10, 5}, {25, 5}, {30, 127}, {39, 127}, {40, 0}};
    uint64_t done = 0;
    for (const auto& [tick, status] : expected) {
        const uint64_t at = TickSample(tick, kDivisor96) + 1;
        song.Run(size_t(at - done));
        done = at;
        EXPECT_EQ(song.rig->status(), status) << "tick " << tick;
    }
}

// The song ends at FF 2F: nothing after it plays.
TEST(SongEnd, EndOfTrackEndsTheSong) {
    PlayedSong song(std::string(kOrgan) + "end-of-track off\nnote 0 0 C4 10\nraw 100 FF 2F 00\nnote 200 0 D4 10\n");
    song.Run(size_t(TickSample(100, kDivisor96)));
    EXPECT_EQ(song.rig->status(), 0xFF);
    song.Run(1);
    EXPECT_EQ(song.rig->status(), 0);
    EXPECT_FALSE(song.playback().music_active());
    song.rig->RunToEnd(uint64_t(1) << 30);
    EXPECT_EQ(song.KeyOns().size(), 1u);
}

// Without FF 2F the song ends where its memory block ends.
TEST(SongEnd, BlockEndEndsTheSong) {
    PlayedSong song(std::string(kOrgan) + "end-of-track off\nnote 0 0 C4 50\n");
    song.Run(size_t(TickSample(50, kDivisor96)));
    EXPECT_EQ(song.rig->status(), 0xFF);
    song.Run(1);
    EXPECT_EQ(song.rig->status(), 0);
}

// After the end the chip rings out for a second so the release is heard,
// then stands still.
TEST(SongEnd, ChipRingsOutThenStandsStill) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 C4 96\n");
    const uint64_t played = song.rig->RunToEnd(uint64_t(1) << 30);
    EXPECT_EQ(played, TickSample(96, kDivisor96) + 49716);
    std::vector<int16_t> block(512, 1);
    EXPECT_EQ(song.playback().Interrupt(block), 0u);
    EXPECT_EQ(block, std::vector<int16_t>(512, 0));
}

// Pause holds the chip and the song where they are: output is silence, the
// status byte unchanged, and the song goes on from the same tick.
TEST(PauseResume, PauseHoldsTheSongAtItsTick) {
    PlayedSong song(std::string(kOrgan) + "note 0 0 C4 96\nnote 96 0 E4 96\n");
    song.Run(1000);
    ASSERT_TRUE(song.playback().Pause());
    EXPECT_FALSE(song.playback().Pause());
    const uint64_t chip_before = song.chip.samples;
    std::vector<int16_t> block(512, 1);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(song.playback().Interrupt(block), 0u);
    EXPECT_EQ(block, std::vector<int16_t>(512, 0));
    EXPECT_EQ(song.chip.samples, chip_before);
    EXPECT_EQ(song.rig->status(), 0xFF);
    EXPECT_TRUE(song.playback().music_active());
    ASSERT_TRUE(song.playback().Resume());
    EXPECT_FALSE(song.playback().Resume());
    song.rig->RunToEnd(uint64_t(1) << 30);
    const std::vector<KeyOn> ons = song.KeyOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[1].sample, TickSample(96, kDivisor96));
}

// Stop keys every voice and drum off and writes 0, playing or paused.
TEST(Stop, StopSilencesAndEndsTheMusic) {
    for (const bool paused : {false, true}) {
        PlayedSong song(std::string(kOrgan) + "rhythm 0 on\nnote 0 0 C4 96\nnote 0 1 E4 96\nnote 0 hh C4 96\n");
        song.Run(1000);
        if (paused) song.playback().Pause();
        EXPECT_TRUE(song.playback().Stop());
        EXPECT_EQ(song.rig->status(), 0);
        EXPECT_FALSE(song.playback().music_active());
        EXPECT_FALSE(song.playback().Stop());
        EXPECT_FALSE(song.playback().Resume());
        const auto r = song.RegsAt(1000);
        for (int v = 0; v < 9; ++v) EXPECT_FALSE(r[0xB0 + v] & 0x20) << v;
        EXPECT_EQ(r[0xBD], 0xE0);
        EXPECT_EQ(song.rig->RunToEnd(uint64_t(1) << 30), paused ? 0u : 49716u);
        EXPECT_EQ(song.KeyOns().size(), 2u);
    }
}

}  // namespace
}  // namespace fmdrv_test
