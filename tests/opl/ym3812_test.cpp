// Our YM3812 core plays, for any register writes, exactly the samples
// libadplug's Nuked OPL3 plays for them: the demo songs, songs written to
// reach every part of the chip, and random register storms. Its ROM tables,
// computed from their formulas, hold the chip's own entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chip_comparison.h"
#include "platform/opl/ym3812/wave_tables.h"
#include "platform/opl/ym3812/ym3812.h"
#include "probe_opl.h"
#include "read_file.h"
#include "register_storm.h"
#include "song_rig.h"
#include "test_song.h"

namespace opl_test {
namespace {

constexpr uint64_t kHour = uint64_t(3600) * 49716;

// A song's register writes from the driver, from its reset at boot to the
// chip standing still, each at the moment it was made.
RegisterStream SongStream(const std::vector<uint8_t>& song) {
    driver_rig::ProbeOpl probe;
    driver_rig::SongRig rig(song, probe);
    rig.Start();
    rig.RunToEnd(kHour);
    RegisterStream s;
    for (const driver_rig::ProbeOpl::Write& w : probe.writes) s.writes.push_back({w.sample, w.reg, w.value});
    s.samples = probe.samples;
    return s;
}

void ExpectSameAsOracle(const RegisterStream& stream) {
    const std::optional<Difference> d = FirstDifference(stream);
    EXPECT_FALSE(d) << Describe(*d);
}

TEST(Ym3812Tables, HoldTheChipsRomEntries) {
    const platform::ym3812::WaveTables& t = platform::ym3812::Tables();
    // The log-sine ROM's first entries, steepest near the zero crossing,
    // and its crest.
    const uint16_t log_sine_start[] = {0x859, 0x6C3, 0x607, 0x58B, 0x52E, 0x4E4, 0x4A6, 0x471,
                                       0x443, 0x41A, 0x3F5, 0x3D3, 0x3B5, 0x398, 0x37E, 0x365};
    for (size_t i = 0; i < std::size(log_sine_start); ++i) EXPECT_EQ(t.log_sine[i], log_sine_start[i]) << i;
    EXPECT_EQ(t.log_sine[255], 0);
    EXPECT_TRUE(std::is_sorted(t.log_sine.rbegin(), t.log_sine.rend()));
    // The exponent ROM's ends, and its top entries, which give the loudest
    // amplitudes (1024 + the entry, doubled: 4084 at full level).
    EXPECT_EQ(t.exponent[0], 0);
    const uint16_t exponent_top[] = {0x3FA, 0x3F5, 0x3EF, 0x3EA, 0x3E4, 0x3DF, 0x3DA, 0x3D4};
    for (size_t i = 0; i < std::size(exponent_top); ++i) EXPECT_EQ(t.exponent[255 - i], exponent_top[i]) << i;
    EXPECT_TRUE(std::is_sorted(t.exponent.begin(), t.exponent.end()));
}

TEST(Ym3812AgainstNuked, PlaysTheDemoSongs) {
    for (const char* name : {"ode-to-joy", "frere-jacques", "greensleeves"}) {
        SCOPED_TRACE(name);
        const RegisterStream s =
            SongStream(CompiledSong(ReadFile(std::string(KORVANE_EXAMPLES_DIR) + "/" + name + ".score")));
        ASSERT_GT(s.samples, uint64_t(49716) * 30);
        ExpectSameAsOracle(s);
    }
}

// Songs for the parts of the chip the demo songs leave alone.
const char* const kChipSongs[] = {
    // Every waveform on both operators, additive and FM, the deepest
    // feedback, tremolo and vibrato, each key-scale level and rate, every
    // multiple, envelopes that never sustain and ones at the fastest and
    // slowest rates, over the whole range of blocks.
    "ticks-per-second 96\n"
    "instrument a mod.wave=1 mod.mult=0 mod.tl=12 mod.ar=15 mod.dr=6 mod.sl=5 mod.rr=3 mod.ksl=1 mod.am=1 "
    "car.wave=3 car.mult=15 car.ar=13 car.dr=3 car.sl=15 car.rr=1 car.ksl=2 car.vib=1 feedback=7 connection=additive\n"
    "instrument b mod.wave=2 mod.mult=11 mod.tl=0 mod.ar=4 mod.dr=1 mod.sl=0 mod.rr=15 mod.ksr=1 mod.vib=1 "
    "mod.sustain=1 "
    "car.wave=0 car.mult=13 car.ar=15 car.dr=15 car.sl=7 car.rr=9 car.ksl=3 car.ksr=1 car.am=1 feedback=1 "
    "connection=fm\n"
    "instrument c mod.wave=3 mod.mult=7 mod.tl=20 mod.ar=1 mod.rr=2 mod.sustain=1 "
    "car.wave=1 car.mult=1 car.ar=2 car.dr=0 car.sl=1 car.rr=0 car.sustain=1 feedback=4 connection=fm\n"
    "program 0 0 a\nprogram 0 1 b\nprogram 0 2 c\nprogram 0 3 a\nprogram 0 4 b\nprogram 0 5 c\n"
    "program 0 6 a\nprogram 0 7 b\nprogram 0 8 c\n"
    "seq 0 0 vel=127 gap=4 : C0/24 C1 C2 C3 C4 C5 C6 C7 C8 G9 | C0/96\n"
    "seq 0 1 vel=90 gap=2 : E1/36 B2 F#3 C#4 G#5 D#6 A#7 F8 | r/48 E2/200\n"
    "seq 12 2 vel=60 gap=30 : G0/300 G3 G6 | D1/20\n"
    "seq 6 3 vel=127 gap=1 times=6 : C4/8 D4 E4 F4 G4 A4 B4 C5\n"
    "seq 30 4 vel=40 times=3 : A2/50 A5/50 A8/50\n"
    "seq 40 5 vel=127 : C7/400\n"
    "seq 0 6 vel=110 gap=3 times=4 : F2/60 C6/20 F6/10\n"
    "seq 0 7 vel=100 times=3 : D3/30 D4 D5 D6 D7\n"
    "seq 0 8 vel=127 : A0/600\n"
    "transpose 300 0 up 7\n"
    "seq 320 0 vel=127 : C4/48 E4 G4\n",
    // The five drums of rhythm mode struck together and alone, their pitches
    // moved by the melodic notes on the same channels, rhythm mode left and
    // taken again with notes still ringing.
    "ticks-per-second 96\n"
    "instrument kick mod.mult=1 mod.tl=10 mod.ar=15 mod.dr=7 mod.rr=7 car.mult=1 car.ar=15 car.dr=5 car.rr=6 "
    "feedback=6\n"
    "instrument snap mod.mult=4 mod.ar=15 mod.dr=8 mod.rr=8 mod.wave=2 car.ar=15 car.dr=6 car.rr=6 car.wave=3\n"
    "instrument tone mod.mult=2 mod.tl=16 mod.ar=12 mod.sl=2 mod.rr=4 mod.sustain=1 car.ar=11 car.sl=1 car.rr=4 "
    "car.sustain=1\n"
    "program 0 bd kick\nprogram 0 sd snap\nprogram 0 tom kick\nprogram 0 cym snap\nprogram 0 hh snap\n"
    "program 0 0 tone\nprogram 0 1 tone\nprogram 0 2 tone\n"
    "rhythm 0 on\n"
    "seq 0 bd vel=127 times=16 : C2/24 r/24\n"
    "seq 12 sd vel=110 times=16 : D3/24 r/24\n"
    "seq 0 hh vel=90 times=64 : F#5/6 r/6\n"
    "seq 6 tom vel=100 times=8 : G2/36 A3/60\n"
    "seq 3 cym vel=120 times=8 : C#6/48 r/48\n"
    "seq 0 0 vel=100 times=2 : C4/96 E4 G4 C5\n"
    "seq 0 1 vel=100 times=2 : G3/192 F3\n"
    "rhythm 400 off\n"
    "seq 400 6 vel=127 times=2 : C5/48 E5 G5\n"
    "seq 400 7 vel=127 times=2 : E5/72 G5\n"
    "seq 420 8 vel=127 times=2 : G5/100\n"
    "rhythm 700 on\n"
    "seq 700 bd vel=127 times=8 : C1/12 C3/12\n"
    "seq 700 hh vel=127 times=24 : C9/4 C0/4\n"
    "seq 704 sd vel=127 times=12 : C8/8 C1/8\n",
};

TEST(Ym3812AgainstNuked, PlaysSongsThatReachEveryPartOfTheChip) {
    std::vector<std::string> scores(std::begin(kChipSongs), std::end(kChipSongs));
    scores.push_back(ReadFile(KORVANE_DENSE_SCORE));
    for (size_t i = 0; i < scores.size(); ++i) {
        SCOPED_TRACE("song " + std::to_string(i));
        ExpectSameAsOracle(SongStream(CompiledSong(scores[i])));
    }
}

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// The fuzzer's streams, from a few fixed seeds: any register with any
// value, key-on storms, rhythm and depth bits, long silences.
TEST(Ym3812AgainstNuked, PlaysRandomRegisterStorms) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const RegisterStream s = DecodeStorm(RandomBytes(seed, 1500), 49716 * 6);
        ASSERT_GT(s.writes.size(), 200u);
        ExpectSameAsOracle(s);
    }
}

// A reset chip plays as a new one: nothing of what it played before is left.
TEST(Ym3812, ResetForgetsEverything) {
    const RegisterStream s = DecodeStorm(RandomBytes(99, 3000), 49716 * 4);
    auto play = [&](platform::Ym3812& chip) {
        std::vector<int16_t> out(s.samples);
        size_t next = 0;
        for (uint64_t at = 0; at < s.samples; ++at) {
            for (; next < s.writes.size() && s.writes[next].sample <= at; ++next)
                chip.Write(s.writes[next].reg, s.writes[next].value);
            chip.Generate(std::span(out).subspan(at, 1));
        }
        return out;
    };
    platform::Ym3812 fresh, used;
    const std::vector<int16_t> first = play(used);
    used.Reset();
    EXPECT_EQ(play(used), play(fresh));
    EXPECT_NE(first, std::vector<int16_t>(first.size(), 0));
}

}  // namespace
}  // namespace opl_test
