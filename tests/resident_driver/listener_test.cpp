// What a listener hears of the chip: the fades where it stops and starts
// again, the chip ringing out after the music until it is silent, and the
// cut that ends that at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "platform/resident_driver/audio_output.h"
#include "platform/resident_driver/click_free_output.h"
#include "song_fixture.h"

namespace resident_driver_test {
namespace {

using platform::ClickFreeOutput;
using platform::FmPlayback;
using platform::kOutputBlock;
using platform::RingOut;

constexpr size_t kRamp = ClickFreeOutput::kRamp;

// A chip as the timer interrupt hands it on: a sample counter standing for
// the chip's stream, played or held still block by block.
struct FakeChip {
    std::vector<bool> plays;  // block by block: false, it stands still
    int16_t next = 1;         // the stream: 1, 2, 3 ...
    bool from_silence = false;

    size_t Interrupt(std::span<int16_t> out) {
        const size_t block = calls++;
        const size_t played = block < plays.size() && plays[block] ? out.size() : 0;
        for (size_t i = 0; i < out.size(); ++i) out[i] = i < played ? Next() : int16_t{0};
        return played;
    }
    int16_t Next() {
        if (from_silence) {
            from_silence = false;
            return 0;
        }
        return next++;
    }
    size_t calls = 0;
};

std::vector<int16_t> Listen(FakeChip& chip, size_t blocks) {
    ClickFreeOutput out([&chip](std::span<int16_t> b) { return chip.Interrupt(b); });
    std::vector<int16_t> heard(blocks * kOutputBlock);
    for (size_t b = 0; b < blocks; ++b) out.Fill(std::span(heard).subspan(b * kOutputBlock, kOutputBlock));
    return heard;
}

// Playing, the chip's samples come through unchanged, only late by the
// fade's length; a start from silence needs no fade.
TEST(Listener, HearsEveryChipSampleInOrderAFadeLengthLate) {
    FakeChip chip{.plays = std::vector<bool>(8, true)};
    const std::vector<int16_t> heard = Listen(chip, 8);
    for (size_t i = 0; i < kRamp; ++i) EXPECT_EQ(heard[i], 0) << i;
    for (size_t i = kRamp; i < heard.size(); ++i) ASSERT_EQ(heard[i], int16_t(i - kRamp + 1)) << i;
}

// Where the chip stops (a pause), its last samples fall to silence; where
// it starts again in the middle of a sound, its first ones rise from it;
// every sample of the stream is heard, in order.
TEST(Listener, FadesOutWhereTheChipStopsAndInWhereItGoesOn) {
    FakeChip chip{.plays = {true, true, false, false, true, true, true}};
    const std::vector<int16_t> heard = Listen(chip, 7);
    const size_t stop = kRamp + 2 * kOutputBlock;  // where the last sample before the pause is heard, plus one
    // Up to the fade, unchanged.
    for (size_t i = kRamp; i < stop - kRamp; ++i) ASSERT_EQ(heard[i], int16_t(i - kRamp + 1)) << i;
    // The fade: never louder than the stream, falling to near nothing.
    for (size_t i = stop - kRamp; i < stop; ++i) {
        EXPECT_LE(heard[i], int16_t(i - kRamp + 1)) << i;
        EXPECT_GE(heard[i], 0) << i;
    }
    EXPECT_LT(heard[stop - 1], int16_t(stop - kRamp) / 50);
    EXPECT_GT(heard[stop - kRamp], int16_t(stop - 2 * kRamp) * 9 / 10);
    // Silence, then the stream from where it stopped, rising from silence.
    const size_t resume = 4 * kOutputBlock + kRamp;  // held back again by the fade's length
    for (size_t i = stop; i < resume; ++i) ASSERT_EQ(heard[i], 0) << i;
    const int16_t first = int16_t(2 * kOutputBlock + 1);
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(heard[resume + i], int16_t(first + i)) << i;
        if (i > 0) {
            EXPECT_GE(heard[resume + i], heard[resume + i - 1]) << i;
        }
    }
    EXPECT_LT(heard[resume], first / 50);
    for (size_t i = resume + kRamp; i < heard.size(); ++i) ASSERT_EQ(heard[i], int16_t(first + (i - resume))) << i;
}

// A chip that stopped and went on in silence (a new song from a reset)
// starts without a fade; silent blocks are counted once the last sample is out.
TEST(Listener, ANewSongFromSilenceStartsWithoutAFadeAndSilenceIsCounted) {
    FakeChip chip{.plays = {true, false, false, false, true}};
    ClickFreeOutput out([&chip](std::span<int16_t> b) { return chip.Interrupt(b); });
    std::vector<int16_t> block(kOutputBlock);
    out.Fill(block);
    out.Fill(block);  // the stop: the held-back samples go out, faded
    EXPECT_EQ(out.quiet_blocks(), 0u);
    out.Fill(block);
    out.Fill(block);
    EXPECT_EQ(out.quiet_blocks(), 2u);
    chip.from_silence = true;
    out.Fill(block);
    EXPECT_EQ(out.quiet_blocks(), 0u);
    // The new sound's second sample, unfaded, a fade's length in.
    EXPECT_EQ(block[kRamp + 1], int16_t(kOutputBlock + 1));
}

// A chip whose every sample is the same: loud, or silent.
class SteadyOpl final : public Copl {
public:
    explicit SteadyOpl(short level) : level_(level) {}
    void write(int, int) override {}
    void init() override {}
    void update(short* buf, int count) override { std::fill_n(buf, count, level_); }

private:
    short level_;
};

struct RingOutCase {
    const char* name;
    RingOut rule;
    short level;
    uint64_t rings;  // samples the chip plays after the song's end, within a block
};

class RingingOut : public ::testing::TestWithParam<RingOutCase> {};

TEST_P(RingingOut, TheChipPlaysOnAfterTheMusicAsLongAsTheRuleSays) {
    const RingOutCase& c = GetParam();
    SteadyOpl chip(c.level);
    driver_rig::SongRig rig(CompiledSong(std::string(kOrgan) + "note 0 0 C4 96\n"), chip, false, c.rule);
    rig.Start();
    const uint64_t played = rig.RunToEnd(uint64_t(1) << 30);
    // Silence is heard block by block: the ring-out ends in the block where
    // it was found.
    EXPECT_GE(played - TickSample(96, kDivisor96), c.rings);
    EXPECT_LT(played - TickSample(96, kDivisor96), c.rings + kOutputBlock);
}

INSTANTIATE_TEST_SUITE_P(Rules, RingingOut,
                         ::testing::Values(RingOutCase{"FixedSecond", RingOut::kFixed, 1000, 49716},
                                           RingOutCase{"UntilSilent", RingOut::kUntilSilent, FmPlayback::kSilentLevel,
                                                       FmPlayback::kSilentSamples},
                                           RingOutCase{"LoudAtMostTwoSeconds", RingOut::kUntilSilent,
                                                       FmPlayback::kSilentLevel + 1, FmPlayback::kMaxRingOutSamples}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RingingOut, ACutStandsTheChipStillAtOnce) {
    SteadyOpl chip(1000);
    driver_rig::SongRig rig(CompiledSong(std::string(kOrgan) + "note 0 0 C4 96\n"), chip, false, RingOut::kUntilSilent);
    rig.Start();
    rig.Run(TickSample(96, kDivisor96) + kOutputBlock);
    ASSERT_TRUE(rig.playback().chip_running());
    rig.playback().CutRingOut();
    EXPECT_FALSE(rig.playback().chip_running());
    EXPECT_EQ(rig.Run(kOutputBlock), 0u);
}

}  // namespace
}  // namespace resident_driver_test
