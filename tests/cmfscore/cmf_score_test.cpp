#include "cmf_score.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "read_file.h"
#include "test_song.h"

using cmfscore::CompileScore;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Header of a 1.1 file with no texts and no instruments: the music starts at 28h.
constexpr size_t kMusic11 = 0x28;

Bytes Music(const std::string& score) {
    const Bytes file = CompiledSong(score);
    if (file.size() < kMusic11) return {};
    return Bytes(file.begin() + (file[8] | file[9] << 8), file.end());
}

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

}  // namespace

TEST(CmfScoreHeader, AnEmptyScoreIsAHeaderAndAnEndOfTrack) {
    EXPECT_THAT(CompiledSong(""),
                ElementsAreArray<uint8_t>({'C',  'T',  'M',  'F',  0x01, 0x01,  // version 1.1
                                           0x28, 0x00, 0x28, 0x00,  // instruments at 28h, music at 28h (no instruments)
                                           0x30, 0x00, 0x60, 0x00,  // 48 ticks a quarter, 96 ticks a second
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0,
                                           0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,  // no channel in use
                                           0x00, 0x00, 0x78, 0x00,  // no instruments, tempo 120
                                           0x00, 0xFF, 0x2F, 0x00}));
}

TEST(CmfScoreHeader, Version10KeepsTheCountInOneByteAndTextsPrecedeTheInstruments) {
    const Bytes file = CompiledSong(R"(version 1.0
ticks-per-second 140
ticks-per-quarter 70
title "Hi"
composer "Me \"x\"\x7f"
instrument a 01 11 4F 00 F1 F2 53 74 00 00 08
instrument b 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10
note 0 bd C4 1
)");
    ASSERT_EQ(file.size(), 0x25 + 3 + 8 + 32 + 12u);
    EXPECT_THAT(Slice(file, 4, 0x14), ElementsAreArray<uint8_t>({0x00, 0x01, 0x30, 0x00, 0x50, 0x00, 0x46, 0x00, 0x8C,
                                                                 0x00, 0x25, 0x00, 0x28, 0x00, 0x00, 0x00}));
    EXPECT_EQ(file[0x14 + 11], 1) << "channel 11 is in use";
    EXPECT_EQ(file[0x24], 2) << "count byte";
    EXPECT_THAT(Slice(file, 0x25, 0x30),
                ElementsAreArray<uint8_t>({'H', 'i', 0, 'M', 'e', ' ', '"', 'x', '"', 0x7F, 0}));
    EXPECT_THAT(Slice(file, 0x30, 0x50),
                ElementsAreArray<uint8_t>({0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x08,
                                           0,    0,    0,    0,    0,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                           0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}));
    EXPECT_THAT(Slice(file, 0x50, file.size()),
                ElementsAreArray<uint8_t>({0x00, 0x9B, 0x3C, 0x7F, 0x01, 0x8B, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(CmfScoreHeader, OverridesWriteOverTheLayoutAndLeaveItAlone) {
    const Bytes file = CompiledSong(R"(
override signature "XTMF"
override version 0x0200
override instrument-offset 0FFFFh
override music-offset 5
override ticks-per-quarter 1
override ticks-per-second 0
override title-offset 0x1234
override composer-offset 2
override remarks-offset 3
override instrument-count 65535
override tempo 7
)");
    ASSERT_EQ(file.size(), kMusic11 + 4);
    EXPECT_THAT(Slice(file, 0, 0x14),
                ElementsAreArray<uint8_t>({'X',  'T',  'M',  'F',  0x00, 0x02, 0xFF, 0xFF, 0x05, 0x00,
                                           0x01, 0x00, 0x00, 0x00, 0x34, 0x12, 0x02, 0x00, 0x03, 0x00}));
    EXPECT_THAT(Slice(file, 0x24, file.size()),
                ElementsAreArray<uint8_t>({0xFF, 0xFF, 0x07, 0x00, 0x00, 0xFF, 0x2F, 0x00}));

    const Bytes v10 = CompiledSong("version 1.0\noverride instrument-count 200\n");
    ASSERT_EQ(v10.size(), 0x25 + 4u);
    EXPECT_EQ(v10[0x24], 200);
    EXPECT_EQ(v10[0x25], 0x00);  // the music starts right after the count byte
}

TEST(CmfScoreInstruments, NamedFieldsFillTheRecordBits) {
    const Bytes file = CompiledSong(R"(
instrument hex 01 11 4F 00 F1 F2 53 74 00 00 08
instrument named mod.mult=1 car.ksr=1 car.mult=1 mod.ksl=1 mod.tl=15 mod.ar=15 mod.dr=1 car.ar=15 car.dr=2 \
                 mod.sl=5 mod.rr=3 car.sl=7 car.rr=4 feedback=4 connection=fm
instrument high mod.am=1 mod.vib=1 mod.sustain=1 mod.ksr=1 mod.mult=15 car.ksl=3 car.tl=63 mod.wave=3 car.wave=2 \
                feedback=7 connection=additive
instrument edited 01 11 4F 00 F1 F2 53 74 00 00 08 car.tl=5 mod.mult=2
)");
    const size_t at = 0x28;
    EXPECT_EQ(Slice(file, at, at + 16), Slice(file, at + 16, at + 32));
    EXPECT_THAT(Slice(file, at + 32, at + 48), ElementsAreArray<uint8_t>({0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                                                          0x00, 0x03, 0x02, 0x0F, 0, 0, 0, 0, 0}));
    EXPECT_THAT(Slice(file, at + 48, at + 59),
                ElementsAreArray<uint8_t>({0x02, 0x11, 0x4F, 0x05, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x08}));
    EXPECT_EQ(file[0x24], 4);
}

struct StreamCase {
    const char* name;
    const char* score;
    Bytes music;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << '"' << c.score << '"'; }
};

class CmfScoreStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CmfScoreStream, WritesTheHandComputedBytes) {
    EXPECT_THAT(Music(GetParam().score), ElementsAreArray(GetParam().music));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmfScoreStream,
    ::testing::Values(
        StreamCase{
            "DeltasOfOneTwoAndThreeBytes",
            "marker 127 1\nmarker 255 2\nmarker 16639 3\n",
            {0x7F, 0xB0, 0x66, 0x01, 0x81, 0x00, 0x66, 0x02, 0x81, 0x80, 0x00, 0x66, 0x03, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"LargestTwoByteDelta", "marker 16383 1", {0xFF, 0x7F, 0xB0, 0x66, 0x01, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{
            "FourByteDelta", "marker 0x200000 1", {0x81, 0x80, 0x80, 0x00, 0xB0, 0x66, 0x01, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{
            "LargestDelta", "marker 0x0FFFFFFF 1", {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x66, 0x01, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"RunningStatusOff",
                   "running-status off\nmarker 0 1\nmarker 0 2",
                   {0x00, 0xB0, 0x66, 0x01, 0x00, 0xB0, 0x66, 0x02, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"NoteOffEvents",
                   "note 0 3 60 48 100",
                   {0x00, 0x93, 0x3C, 0x64, 0x30, 0x83, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"NoteOffsAsVelocityZeroShareTheStatus",
                   "note-off velocity-0\nnote 0 3 60 48 100",
                   {0x00, 0x93, 0x3C, 0x64, 0x30, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"AtOneTickOffsThenOtherEventsThenOns",
                   "note 48 0 D4 24\nprogram 48 0 5\nnote 0 0 C4 48",
                   {0x00, 0x90, 0x3C, 0x7F, 0x30, 0x80, 0x3C, 0x00, 0x00, 0xC0, 0x05, 0x00,
                    0x90, 0x3E, 0x7F, 0x18, 0x80, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"ZeroLengthNoteEndsAfterTheOnsOfItsTick",
                   "note 0 0 C4 0\nnote 0 0 E4 10",
                   {0x00, 0x90, 0x3C, 0x7F, 0x00, 0x40, 0x7F, 0x00, 0x80, 0x3C, 0x00, 0x0A, 0x40, 0x00, 0x00, 0xFF,
                    0x2F, 0x00}},
        StreamCase{"NoEndOfTrack", "end-of-track off\nnote 0 0 60 1", {0x00, 0x90, 0x3C, 0x7F, 0x01, 0x80, 0x3C, 0x00}},
        StreamCase{"EndOfTrackAtATick",
                   "end-of-track 200\nnote 0 0 60 1",
                   {0x00, 0x90, 0x3C, 0x7F, 0x01, 0x80, 0x3C, 0x00, 0x81, 0x47, 0xFF, 0x2F, 0x00}},
        StreamCase{"RawBytesAsTheyStandThenAFullStatus",
                   "marker 0 1\nraw 0 66 02\nmarker 0 3\nraw 1 F0 02 01 F7",
                   {0x00, 0xB0, 0x66, 0x01, 0x00, 0x66, 0x02, 0x00, 0xB0, 0x66,
                    0x03, 0x01, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"ControllersInScoreOrder",
                   "controller 0 2 7 200\ntranspose 0 2 up 64\ntranspose 0 2 down 1\nrhythm 0 on\nrhythm 1 off\n"
                   "program 1 bd 127",
                   {0x00, 0xB2, 0x07, 0xC8, 0x00, 0x68, 0x40, 0x00, 0x69, 0x01, 0x00, 0xB0,
                    0x67, 0x01, 0x01, 0x67, 0x00, 0x00, 0xCB, 0x7F, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"ProgramByInstrumentName",
                   "instrument a 00 00 00 00 00 00 00 00 00 00 00\n"
                   "instrument b 00 00 00 00 00 00 00 00 00 00 00\nprogram 0 sd b",
                   {0x00, 0xCC, 0x01, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{
            "SeqWithGapRestAndChord",
            "seq 0 1 vel=90 gap=4 : C4/24 D4 | r/12 E4+G4/12",
            {0x00, 0x91, 0x3C, 0x5A, 0x14, 0x81, 0x3C, 0x00, 0x04, 0x91, 0x3E, 0x5A, 0x14, 0x81, 0x3E, 0x00, 0x10,
             0x91, 0x40, 0x5A, 0x00, 0x43, 0x5A, 0x08, 0x81, 0x40, 0x00, 0x00, 0x43, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        StreamCase{"SeqTimesRepeatsThePasses",
                   "seq 10 hh vel=70 times=3 : C5/6 r/18",
                   {0x0A, 0x9F, 0x48, 0x46, 0x06, 0x8F, 0x48, 0x00, 0x12, 0x9F, 0x48, 0x46, 0x06, 0x8F,
                    0x48, 0x00, 0x12, 0x9F, 0x48, 0x46, 0x06, 0x8F, 0x48, 0x00, 0x00, 0xFF, 0x2F, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmfScorePitch, NamesAndNumbersGiveMidiNotes) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"C4", 60},  {"A4", 69}, {"F#3", 54}, {"Bb-1", 10},  {"C-1", 0},
        {"G9", 127}, {"e5", 76}, {"Cb4", 59}, {"0x7F", 127},
    };
    for (const auto& [pitch, key] : cases) {
        const Bytes music = Music(std::string("note 0 0 ") + pitch + " 1");
        ASSERT_GE(music.size(), 3u) << pitch;
        EXPECT_EQ(music[2], key) << pitch;
    }
}

TEST(CmfScoreChannels, EveryChannelWithAnEventIsMarkedInUse) {
    const Bytes file = CompiledSong("note 0 2 C4 1\nprogram 0 hh 1\nraw 0 95 3C 7F\n");
    EXPECT_THAT(Slice(file, 0x14, 0x24),
                ElementsAreArray<uint8_t>({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));  // raw bytes do not count
}

struct ErrorCase {
    const char* score;
    const char* error;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.score << '"'; }
};

class CmfScoreErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CmfScoreErrors, NameTheLineAndTheFault) {
    const cmfscore::Result r = CompileScore(GetParam().score);
    EXPECT_THAT(r.error, HasSubstr(GetParam().error));
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    EXPECT_TRUE(r.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmfScoreErrors,
    ::testing::Values(ErrorCase{"nte 0", "line 1: unknown statement 'nte'"},
                      ErrorCase{"# a comment\n\nnote 0 16 C4 1", "line 3: channel 16 is out of range 0-15"},
                      ErrorCase{"note 0 0 H4 1", "line 1: pitch 'H4' is not a MIDI number or a note name"},
                      ErrorCase{"note 0 0 G#9 1", "line 1: pitch G#9 is outside MIDI notes 0-127"},
                      ErrorCase{"note 0 0 C4", "line 1: usage: note TICK CHANNEL PITCH LENGTH [VELOCITY]"},
                      ErrorCase{"note 0 0 C4 1 128", "line 1: velocity 128 is out of range 0-127"},
                      ErrorCase{"note 0 0 C4 x", "line 1: length 'x' is not a number"},
                      ErrorCase{"note 0x0FFFFFFF 0 C4 1", "line 1: the note ends past tick 268435455"},
                      ErrorCase{"marker 0x10000000 1", "line 1: tick 0x10000000 is out of range"},
                      ErrorCase{"version 2.0", "line 1: version must be 1.0 or 1.1"},
                      ErrorCase{"version 1.0\ntempo 100", "line 2: a version 1.0 header has no tempo"},
                      ErrorCase{"version 1.0\noverride tempo 1", "line 2: a version 1.0 header has no tempo word"},
                      ErrorCase{"version 1.0\noverride instrument-count 256",
                                "line 2: a version 1.0 header keeps the instrument count in one byte"},
                      ErrorCase{"title \"a\"\ntitle \"b\"", "line 2: title is given twice (first on line 1)"},
                      ErrorCase{"title Ode", "line 1: text must be in double quotes"},
                      ErrorCase{"title \"Ode", "line 1: text has no closing quote"},
                      ErrorCase{"title \"a\\x00\"", "line 1: \\x00 would end the text early"},
                      ErrorCase{"instrument a 01 02", "line 1: a record takes 11 or 16 hex bytes, not 2"},
                      ErrorCase{"instrument a mod.tl=64", "line 1: mod.tl 64 is out of range 0-63"},
                      ErrorCase{"instrument a mod.volume=1", "line 1: unknown instrument field 'mod.volume'"},
                      ErrorCase{"instrument 1a", "line 1: an instrument name must start with a letter"},
                      ErrorCase{"instrument a\ninstrument a", "line 2: instrument a is defined twice"},
                      ErrorCase{"program 0 0 piano\ninstrument organ", "line 1: no instrument is named piano"},
                      ErrorCase{"program 0 0 128", "line 1: program 128 is out of range 0-127"},
                      ErrorCase{"seq 0 0 vel=90", "line 1: seq needs ':' before its notes"},
                      ErrorCase{"seq 0 0 C4/48",
                                "line 1: unknown seq option 'C4/48' (vel=N, gap=N, times=N, then ':')"},
                      ErrorCase{"seq 0 0 times=0 : C4/1", "line 1: times 0 is out of range"},
                      ErrorCase{"seq 0 0 : C4", "line 1: the first item of a seq needs a length"},
                      ErrorCase{"seq 0 0 :  \\\n  C4/48 H4", "line 1: pitch 'H4'"},
                      ErrorCase{"transpose 0 0 sideways 1", "line 1: transpose goes up or down"},
                      ErrorCase{"raw 0 GG", "line 1: 'GG' is not a hex byte"},
                      ErrorCase{"end-of-track 5\nnote 0 0 C4 10",
                                "line 1: end-of-track at tick 5 comes before the last event, at tick 10"},
                      ErrorCase{"override signature \"CTM\"", "line 1: the signature must be four bytes in quotes"},
                      ErrorCase{"override colour 1", "line 1: cannot override 'colour'"},
                      ErrorCase{"running-status maybe", "line 1: expected on or off"}));

TEST(CmfScoreErrors, TablesTooBigForTheFormat) {
    std::string v10 = "version 1.0\n";
    for (int i = 0; i < 256; ++i) v10 += "instrument i" + std::to_string(i) + "\n";
    EXPECT_THAT(CompileScore(v10).error, HasSubstr("line 257: a version 1.0 file holds at most 255 instruments"));

    std::string big;  // 28h header bytes + 4094 records is 65544 bytes: past a 16-bit music offset
    for (int i = 0; i < 4094; ++i) big += "instrument i" + std::to_string(i) + "\n";
    EXPECT_THAT(CompileScore(big).error, HasSubstr("line 4094: header, texts and instruments take 65544 bytes"));
    big.resize(big.rfind("instrument"));
    EXPECT_EQ(CompileScore(big).error, "");
}

// The demo songs are committed both as scores and as the files they compile to.
TEST(CmfScoreExamples, EachCommittedSongMatchesItsScore) {
    namespace fs = std::filesystem;
    int songs = 0;
    for (const auto& entry : fs::directory_iterator(KORVANE_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".score") continue;
        ++songs;
        fs::path cmf = entry.path();
        cmf.replace_extension(".cmf");
        const Bytes song = CompiledSong(ReadFile(entry.path()));
        ASSERT_TRUE(fs::exists(cmf)) << cmf;
        EXPECT_TRUE(ReadFile(cmf) == std::string(song.begin(), song.end()))
            << cmf << " is stale: rebuild it with the cmfscore_examples target";
    }
    EXPECT_GE(songs, 2);
    EXPECT_TRUE(fs::exists(fs::path(KORVANE_EXAMPLES_DIR) / "ode-to-joy.cmf"));
}
