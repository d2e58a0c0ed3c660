// The chip-music files' layouts, read back field by field: every write in
// order at its moment rounded to the format's step, the waits in their
// shortest commands, the totals and offsets of the headers, the GD3 tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "chip_music_layout.h"
#include "platform/opl/opl.h"
#include "render/dro_file.h"
#include "render/vgm_file.h"

namespace {

using platform::OplWrite;

constexpr uint64_t kChipRate = 49716;

// The fewest bytes of wait commands that wait each length up to `longest`:
// a one-byte command after a shorter wait, or a 61h of any length after one.
std::vector<int> FewestWaitBytes(size_t longest) {
    std::vector<uint64_t> one_byte = {735, 882};
    for (uint64_t n = 1; n <= 16; ++n) one_byte.push_back(n);
    std::vector<int> fewest(longest + 1, 0);
    std::deque<size_t> window;  // lengths of the last 65535, their fewest bytes rising
    for (size_t w = 1; w <= longest; ++w) {
        while (!window.empty() && fewest[window.back()] >= fewest[w - 1]) window.pop_back();
        window.push_back(w - 1);
        if (window.front() + 65535 < w) window.pop_front();
        int best = fewest[window.front()] + 3;
        for (const uint64_t s : one_byte) {
            if (s <= w) best = std::min(best, fewest[w - s] + 1);
        }
        fewest[w] = best;
    }
    return fewest;
}

TEST(VgmWaits, AreTheShortestCommandsForEveryLength) {
    constexpr size_t kLongest = 3 * 65535 + 2000;
    const std::vector<int> fewest = FewestWaitBytes(kLongest);
    for (size_t w = 0; w <= kLongest; ++w) {
        const std::string commands = render::VgmWait(w);
        ASSERT_EQ(VgmWaitSamples(commands), int64_t(w));
        ASSERT_EQ(int(commands.size()), fewest[w]) << w;
    }
}

// Writes on a song's tick grid (96 ticks a second, its events at fractions
// of a sample rounded down, as the driver times them), two at once, and a
// pause over a minute long: longer than one VGM wait and one DRO long
// delay can hold.
std::vector<OplWrite> TickWrites() {
    std::vector<OplWrite> writes;
    uint64_t pause = 0;
    for (uint64_t tick = 0; tick < 20000; ++tick) {
        if (tick == 10000) pause = 70 * kChipRate + 1234;
        const uint64_t sample = tick * 12428 * kChipRate / 1193180 + pause;
        writes.push_back({sample, uint8_t(0xA0 + tick % 9), uint8_t(tick)});
        writes.push_back({sample, uint8_t(0xB0 + tick % 9), uint8_t(0x20 | tick % 32)});
    }
    return writes;
}

TEST(RegisterFiles, HoldEveryWriteInOrderAtItsMomentRoundedToTheFormatsStep) {
    const std::vector<OplWrite> writes = TickWrites();
    const uint64_t end = writes.back().sample + kChipRate;  // a second of ringing out
    render::VgmFile vgm_file;
    render::DroFile dro_file;
    // As the render hands them on: a block's writes at a time, some blocks with none.
    for (size_t at = 0; at < writes.size(); at += 7) {
        const std::span block = std::span(writes).subspan(at, std::min<size_t>(7, writes.size() - at));
        vgm_file.Add(block);
        vgm_file.Add({});
        dro_file.Add(block);
    }
    const std::string vgm_bytes = vgm_file.Finish(end, {});
    const std::string dro_bytes = dro_file.Finish(end);

    const VgmLayout vgm = ReadVgmLayout(vgm_bytes);
    ASSERT_EQ(vgm.problem, "");
    EXPECT_EQ(vgm.end_offset, vgm_bytes.size() - 4);
    EXPECT_EQ(vgm.version, 0x151u);
    EXPECT_EQ(vgm.data_offset, 0x80u - 0x34);
    EXPECT_EQ(vgm.ym3812_clock, 3579545u);
    EXPECT_EQ(vgm.loop_offset, 0u);
    EXPECT_EQ(vgm.total_samples, vgm.waited);
    EXPECT_EQ(vgm.total_samples, (end * 44100 + kChipRate / 2) / kChipRate);

    const DroLayout dro = ReadDroLayout(dro_bytes);
    ASSERT_EQ(dro.problem, "");
    EXPECT_EQ(dro.hardware, 0);     // OPL2
    EXPECT_EQ(dro.format, 0);       // interleaved
    EXPECT_EQ(dro.compression, 0);  // none
    EXPECT_EQ(dro.milliseconds, dro.delayed);
    EXPECT_EQ(dro.milliseconds, (end * 1000 + kChipRate / 2) / kChipRate);

    ASSERT_EQ(vgm.writes.size(), writes.size());
    ASSERT_EQ(dro.writes.size(), writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        const OplWrite& w = writes[i];
        for (const TimedWrite& read : {vgm.writes[i], dro.writes[i]}) {
            ASSERT_EQ(read.reg, w.reg);
            ASSERT_EQ(read.value, w.value);
        }
        // Within half a step of the exact moment, however far into the song.
        ASSERT_LE(std::abs(double(vgm.writes[i].time) * kChipRate - double(w.sample) * 44100), kChipRate / 2.0);
        ASSERT_LE(std::abs(double(dro.writes[i].time) * kChipRate - double(w.sample) * 1000), kChipRate / 2.0);
    }
}

// Delays of whole 256 ms steps (one step, several, the most a long delay
// holds, and one past it) are long delays alone: no short delay beside
// them adds a step.
TEST(RegisterFiles, DroDelaysOfWholeStepsTakeNoShortDelay) {
    const uint64_t milliseconds[] = {0, 256, 768, 768 + 256 * 256, 768 + 257 * 256 + 255};
    std::vector<OplWrite> writes;
    for (const uint64_t ms : milliseconds) {
        // The sample nearest that millisecond, which rounds back to it.
        const uint64_t sample = (ms * kChipRate + 500) / 1000;
        ASSERT_EQ(render::DroMilliseconds(sample), ms);
        writes.push_back({sample, 0x20, uint8_t(ms)});
    }
    render::DroFile file;
    file.Add(writes);
    const DroLayout dro = ReadDroLayout(file.Finish(writes.back().sample));
    ASSERT_EQ(dro.problem, "");
    ASSERT_EQ(dro.writes.size(), std::size(milliseconds));
    for (size_t i = 0; i < std::size(milliseconds); ++i) EXPECT_EQ(dro.writes[i].time, milliseconds[i]) << i;
    EXPECT_EQ(dro.milliseconds, milliseconds[std::size(milliseconds) - 1]);
    EXPECT_EQ(dro.delayed, dro.milliseconds);
}

TEST(RegisterFiles, VgmTagNamesTheSongInUtf16) {
    render::VgmFile file;
    const std::string bytes = file.Finish(100, {"Frère Jacques ☺", "Trad.", "A round"});
    const VgmLayout vgm = ReadVgmLayout(bytes);
    ASSERT_EQ(vgm.problem, "");
    const std::vector<std::u16string> expected = {
        u"Frère Jacques ☺", u"",       u"", u"", u"IBM PC / Sound Blaster", u"", u"Trad.", u"", u"",
        u"korvane-render",  u"A round"};
    EXPECT_EQ(vgm.tag, expected);
    EXPECT_TRUE(vgm.writes.empty());
    EXPECT_EQ(vgm.total_samples, 89u);  // 100 chip samples
}

}  // namespace
