// What a listener hears of the chip: the fades where it stops and starts
// again, the chip ringing out after the music until it is silent, and the
// cut that ends that at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "platform/sound/click_free_output.h"
#include "platform/sound/sound.h"
#include "song_fixture.h"

namespace sound_test {

using namespace driver_rig;
namespace {

using platform::ClickFreeOutput;
using platform::FmPlayback;
using platform::kOutputBlock;
using platform::RingOut;

constexpr size_t kRamp = ClickFreeOutput::kRamp;
using Held = ClickFreeOutput::Held;

// A chip as the timer interrupt hands it on: a sample counter standing for
// the chip's stream (1, 2, 3 ...), played or held still as the test says.
struct FakeChip {
    bool playing = true;
    int16_t next = 1;
    bool from_silence = false;  // the next sample it plays is silence, as after a reset

    size_t Play(std::span<int16_t> out) {
        if (!playing) {
            std::fill(out.begin(), out.end(), int16_t{0});
            return 0;
        }
        for (int16_t& x : out) x = Next();
        return out.size();
    }
    int16_t Next() {
        if (from_silence) {
            from_silence = false;
            return 0;
        }
        return next++;
    }
};

// A device in front of the listener: what it was given, block by block, less
// what it gave back.
struct Device {
    FakeChip chip;
    ClickFreeOutput out{{[this](std::span<int16_t> b) { return chip.Play(b); }, [this] { return chip.playing; }}};
    std::vector<int16_t> heard;

    void Blocks(size_t n, size_t size = kOutputBlock) {
        for (size_t b = 0; b < n; ++b) {
            heard.resize(heard.size() + size);
            out.Fill(std::span(heard).last(size));
        }
    }
    size_t TakeBack(size_t most, Held held) {
        const size_t taken = out.TakeBack(most, held);
        heard.resize(heard.size() - taken);
        return taken;
    }
};

// From `at` on, `count` samples of the stream from `first` on, unchanged.
void ExpectStream(const std::vector<int16_t>& heard, size_t at, int16_t first, size_t count) {
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(heard[at + i], int16_t(first + i)) << "at " << at + i;
}

// A fall to silence over the ramp from `at`, the stream there starting at `first`.
void ExpectFadeOut(const std::vector<int16_t>& heard, size_t at, int16_t first) {
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(heard[at + i], int16_t(first + i)) << "at " << at + i;
        EXPECT_GE(heard[at + i], 0) << "at " << at + i;
    }
    EXPECT_GT(heard[at], first * 9 / 10);
    EXPECT_LT(heard[at + kRamp - 1], (first + kRamp) / 50);
}

// A rise from silence over the ramp from `at`, the stream there starting at `first`.
void ExpectFadeIn(const std::vector<int16_t>& heard, size_t at, int16_t first) {
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(heard[at + i], int16_t(first + i)) << "at " << at + i;
        if (i > 0) {
            EXPECT_GE(heard[at + i], heard[at + i - 1]) << "at " << at + i;
        }
    }
    EXPECT_LE(heard[at], first / 50);
    EXPECT_GT(heard[at + kRamp - 1], int16_t(first + kRamp) * 9 / 10);
}

// Playing from a reset, the chip's samples come through unchanged, only
// late by the fade's length: a start from silence needs no fade.
TEST(Listener, HearsEveryChipSampleInOrderAFadeLengthLate) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(8);
    for (size_t i = 0; i <= kRamp; ++i) EXPECT_EQ(d.heard[i], 0) << i;
    ExpectStream(d.heard, kRamp + 1, 1, d.heard.size() - kRamp - 1);
}

// A listener that begins in the middle of a sound (a device opened late, or
// again) rises into it.
TEST(Listener, BeginningInTheMiddleOfASoundItRises) {
    Device d;
    d.Blocks(2);
    ExpectFadeIn(d.heard, kRamp, 1);
    ExpectStream(d.heard, 2 * kRamp, int16_t(kRamp + 1), d.heard.size() - 2 * kRamp);
}

// Where the chip stops (a pause), its last samples fall to silence; where
// it starts again in the middle of a sound, its first ones rise from it;
// every sample of the stream is heard, in order.
TEST(Listener, FadesOutWhereTheChipStopsAndInWhereItGoesOn) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(2);
    d.chip.playing = false;
    d.Blocks(2);
    d.chip.playing = true;
    d.Blocks(3);
    const size_t stop = kRamp + 2 * kOutputBlock;  // where the last sample before the pause is heard, plus one
    ExpectStream(d.heard, kRamp + 1, 1, stop - 2 * kRamp - 1);
    ExpectFadeOut(d.heard, stop - kRamp, int16_t(stop - 2 * kRamp));
    // Silence, then the stream from where it stopped, rising from silence.
    const size_t resume = 4 * kOutputBlock + kRamp;  // held back again by the fade's length
    for (size_t i = stop; i < resume; ++i) ASSERT_EQ(d.heard[i], 0) << i;
    const int16_t first = int16_t(2 * kOutputBlock);
    ExpectFadeIn(d.heard, resume, first);
    ExpectStream(d.heard, resume + kRamp, int16_t(first + kRamp), d.heard.size() - resume - kRamp);
}

// A chip that stopped and went on in silence (a new song from a reset)
// starts without a fade; silent blocks are counted once the last sample is out.
TEST(Listener, ANewSongFromSilenceStartsWithoutAFadeAndSilenceIsCounted) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(1);
    d.chip.playing = false;
    d.Blocks(1);  // the stop: the held-back samples go out, faded
    EXPECT_EQ(d.out.quiet_blocks(), 0u);
    d.Blocks(2);
    EXPECT_EQ(d.out.quiet_blocks(), 2u);
    d.chip.playing = true;
    d.chip.from_silence = true;
    d.Blocks(1);
    EXPECT_EQ(d.out.quiet_blocks(), 0u);
    // The new sound's second sample, unfaded, a fade's length in.
    EXPECT_EQ(d.heard[4 * kOutputBlock + kRamp + 1], int16_t(kOutputBlock));
}

// A device that holds much takes back what it has not played at a pause:
// the pause is heard at once, and after the resume every sample it took
// back is heard, in order, from where the listener left the stream.
TEST(Listener, WhatADeviceTakesBackAtAPauseIsHeardAfterTheResume) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(8);
    d.chip.playing = false;
    const size_t kept = 3 * kOutputBlock + 100, held = d.heard.size() - kept;
    EXPECT_EQ(d.TakeBack(held, Held::kKeep), held);
    d.Blocks(4);
    ExpectStream(d.heard, kRamp + 1, 1, kept - kRamp - 1);
    const int16_t at = int16_t(kept - kRamp);  // the stream's sample first heard after what was kept
    ExpectFadeOut(d.heard, kept, at);
    // What it holds covers the fade's delay: the rise begins at once.
    d.chip.playing = true;
    const size_t resume = d.heard.size();
    d.Blocks(12);
    for (size_t i = kept + kRamp; i < resume; ++i) ASSERT_EQ(d.heard[i], 0) << i;
    ExpectFadeIn(d.heard, resume, int16_t(at + kRamp));
    // Everything the device gave back, then the chip on from where it had
    // stopped: nothing lost, nothing twice.
    ExpectStream(d.heard, resume + kRamp, int16_t(at + 2 * kRamp), d.heard.size() - resume - kRamp);
}

// A cut takes back what the device holds for good, but for a fade to
// silence from where the device goes on.
TEST(Listener, ACutDropsWhatTheDeviceHeldAfterAFade) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(8);
    d.chip.playing = false;
    const size_t kept = 2 * kOutputBlock;
    d.TakeBack(d.heard.size() - kept, Held::kDrop);
    d.Blocks(4);
    ExpectFadeOut(d.heard, kept, int16_t(kept - kRamp));
    for (size_t i = kept + kRamp; i < d.heard.size(); ++i) ASSERT_EQ(d.heard[i], 0) << i;
    EXPECT_GE(d.out.quiet_blocks(), 3u);
}

// A stop while the chip rings on: what the device held falls away into the
// chip's sound as it now is, with no step, and the stream follows on from
// there.
TEST(Listener, AJumpFadesWhatTheDeviceHeldIntoTheChipsSoundNow) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(8);
    const int16_t now = d.chip.next;  // what the chip plays next
    const size_t kept = 3 * kOutputBlock;
    d.TakeBack(d.heard.size() - kept, Held::kJump);
    d.Blocks(4);
    ExpectFadeOut(d.heard, kept, int16_t(kept - kRamp));
    ExpectFadeIn(d.heard, kept + kRamp, now);
    ExpectStream(d.heard, kept + 2 * kRamp, int16_t(now + kRamp), d.heard.size() - kept - 2 * kRamp);
}

// What a device takes back ends where the sound was steady: never inside a
// fade, so nothing restarts half-way down one.
TEST(Listener, ATakeBackNeverEndsInsideAFade) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(2);
    d.chip.playing = false;
    d.Blocks(2);  // the fade out ends at 2 * 512 + 256
    const size_t fade_end = 2 * kOutputBlock + kRamp;
    // Asked back to the middle of the fade: only the silence after it comes
    // back, but for its first sample.
    const size_t silence_after = d.heard.size() - fade_end - 1;
    EXPECT_EQ(d.TakeBack(d.heard.size() - (fade_end - kRamp / 2), Held::kKeep), silence_after);
    // Asked back to before it: all of it.
    const size_t all = d.heard.size() - 1000;
    EXPECT_EQ(d.TakeBack(all, Held::kKeep), all);
    d.Blocks(2);
    ExpectFadeOut(d.heard, 1000, int16_t(1000 - kRamp));
}

// Taken back across a pause's fade and the silence after it, the chip's
// samples go back and the silence goes: resumed, the stream goes on as if
// the pause had never been, nothing lost and no gap.
TEST(Listener, ATakeBackAcrossSilenceGivesBackTheChipsSamplesAlone) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(4);
    d.chip.playing = false;
    d.Blocks(2);  // the fade out ends at 4 * 512 + 256, silence after it
    const size_t kept = 3 * kOutputBlock, asked = d.heard.size() - kept;  // kept: steady sound before the fade
    EXPECT_EQ(d.TakeBack(asked, Held::kKeep), asked);
    d.chip.playing = true;
    d.Blocks(6);
    ExpectStream(d.heard, kRamp + 1, 1, d.heard.size() - kRamp - 1);
}

// What it remembers of what it sent runs round in a ring: taken back across
// the place where the ring begins again, the chip's samples come back in
// order, and the stream goes on as if nothing had been taken.
TEST(Listener, ATakeBackAcrossTheRingsStartGivesBackTheChipsSamplesInOrder) {
    Device d;
    d.chip.from_silence = true;
    // Blocks shorter than the output's (a device may ask for any length up
    // to it), and no ring's length is a multiple of them: one reaches the
    // ring's start in its middle.
    constexpr size_t kBlock = 500;
    const size_t first_round = 120 * kBlock;
    d.Blocks(first_round / kBlock, kBlock);
    // The counter jumps, so no sample of the second round equals the one a
    // round before it (the counter runs round in as many samples as the ring).
    d.chip.next = int16_t(d.chip.next + 7);
    d.Blocks(20, kBlock);
    const size_t asked = 3 * kBlock;
    EXPECT_EQ(d.TakeBack(asked, Held::kKeep), asked);
    d.Blocks(6, kBlock);
    ExpectStream(d.heard, kRamp + 1, 1, first_round - 1);
    ExpectStream(d.heard, first_round + kRamp, int16_t(first_round + 7), d.heard.size() - first_round - kRamp);
}

// Taken back to the silence after a finished fade, what is kept ends in
// silence: the chip's sound rises from it when it goes on, never a step.
TEST(Listener, AfterAFinishedFadeTheSoundRisesAgainFromTheSilenceKept) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(2);
    d.chip.playing = false;
    d.Blocks(2);  // the fade out ends at 2 * 512 + 256
    const size_t kept = 2 * kOutputBlock + kRamp + 100, asked = d.heard.size() - kept;
    EXPECT_EQ(d.TakeBack(asked, Held::kKeep), asked);
    d.chip.playing = true;
    d.Blocks(3);
    for (size_t i = kept; i < kept + kRamp; ++i) ASSERT_EQ(d.heard[i], 0) << i;
    ExpectFadeIn(d.heard, kept + kRamp, int16_t(2 * kOutputBlock));
}

// What ends the stream where the device stands, should it run dry there (a
// stalled server catching up): the next samples falling to silence, then
// silence. Asking for it changes nothing; once the device has played it,
// the stream rises from silence with the first sample the fade did not
// reach, nothing lost.
TEST(Listener, AFadedEndIsWhatTheDeviceRunsDryInAndTheStreamRisesAfterIt) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(4);
    const int16_t next = int16_t(d.heard.back() + 1);
    std::vector<int16_t> end(3 * kRamp);
    d.out.FadedEnd(end);
    ExpectFadeOut(end, 0, next);
    for (size_t i = kRamp; i < end.size(); ++i) ASSERT_EQ(end[i], 0) << i;
    d.Blocks(1);
    ExpectStream(d.heard, d.heard.size() - kOutputBlock, next, kOutputBlock);

    const int16_t faded = int16_t(d.heard.back() + 1);
    d.out.FadedEnd(end);
    d.heard.insert(d.heard.end(), end.begin(), end.end());
    d.out.PlayedFadedEnd(end.size());
    const size_t after = d.heard.size();
    d.Blocks(3);
    for (size_t i = after; i < after + kRamp; ++i) ASSERT_EQ(d.heard[i], 0) << i;
    ExpectFadeIn(d.heard, after + kRamp, int16_t(faded + kRamp));
    ExpectStream(d.heard, after + 2 * kRamp, int16_t(faded + 2 * kRamp), d.heard.size() - after - 2 * kRamp);
    // A pause now takes back what followed the end, and the end stays.
    d.chip.playing = false;
    const size_t asked = d.heard.size() - after;
    EXPECT_EQ(d.TakeBack(asked, Held::kKeep), asked);
}

// Run dry where the sound was already falling (a pause's fade under way),
// the end goes on from that fade, never louder.
TEST(Listener, AFadedEndDuringAFadeNeverRisesAboveIt) {
    Device d;
    d.chip.from_silence = true;
    d.Blocks(2);
    d.chip.playing = false;
    d.heard.resize(d.heard.size() + kRamp / 2);
    d.out.Fill(std::span(d.heard).last(kRamp / 2));  // half-way down the pause's fade
    std::vector<int16_t> end(2 * kRamp), rest(2 * kRamp);
    d.out.FadedEnd(end);
    d.out.Fill(rest);
    for (size_t i = 0; i < end.size(); ++i) ASSERT_LE(std::abs(end[i]), std::abs(rest[i])) << i;
    EXPECT_EQ(end[kRamp - 1], 0);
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
}  // namespace sound_test
