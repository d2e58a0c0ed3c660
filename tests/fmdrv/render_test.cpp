// What the chip plays, sample by sample: a demo song comes out the same on
// every run, and a one-voice song sounds each note at the driver's pitch and
// on its tick.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver_fixture.h"
#include "read_file.h"

namespace fmdrv_test {
namespace {

std::vector<uint8_t> DemoSong(const std::string& name) {
    return CompiledSong(ReadFile(std::string(KORVANE_EXAMPLES_DIR) + "/" + name + ".score"));
}

class Rendering : public Driver {
protected:
    std::vector<int16_t> Render(const std::vector<uint8_t>& song, const OplCore& core = DefaultOplCore()) {
        FmDriverOptions o = Pull();
        o.core = &core;
        Boot(o);
        EXPECT_EQ(Start(Load(song)), 0);
        std::vector<int16_t> samples = Recording();
        TearDown();
        return samples;
    }
};

TEST_F(Rendering, DemoSongIsBitIdenticalAcrossRuns) {
    for (const OplCore& core : OplCores()) {
        const std::vector<uint8_t> song = DemoSong("frere-jacques");
        const std::vector<int16_t> first = Render(song, core);
        const std::vector<int16_t> second = Render(song, core);
        ASSERT_GT(first.size(), 49716u * 10);
        ASSERT_EQ(first.size(), second.size()) << "core " << core.name;
        const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
        EXPECT_EQ(differ.first, first.end()) << "core " << core.name << ": sample " << (differ.first - first.begin());
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t s) { return std::abs(s) > 1000; }));
    }
}

// One voice with a pure sine (the modulator never sounds), notes across the
// chip's blocks, each 30 ticks with 10 of silence between.
TEST_F(Rendering, EachNoteAtTheTablesPitchAndOnItsTick) {
    const int notes[] = {48, 60, 64, 69, 72, 81, 91, 100};
    std::string score =
        "ticks-per-second 100\n"
        "instrument sine mod.ar=0 mod.tl=63 car.mult=1 car.tl=0 car.ar=15 car.sustain=1 car.rr=15\n";
    for (size_t i = 0; i < std::size(notes); ++i) {
        score += "note " + std::to_string(10 + 40 * i) + " 0 " + std::to_string(notes[i]) + " 30\n";
    }
    const std::vector<int16_t> pcm = Render(CompiledSong(score));
    const uint64_t divisor = 1193180 / 100;
    constexpr double kRate = 49716;
    for (size_t i = 0; i < std::size(notes); ++i) {
        const int n = notes[i];
        const double expected_hz = OplHz(TableFnum((n % 12) * 64), n < 12 ? 0 : std::min(n / 12 - 1, 7));
        const size_t onset = size_t(TickSample(10 + 40 * i, divisor));
        // Onset: the first sample well above the silence before it.
        size_t heard = onset - size_t(0.02 * kRate);
        while (heard < pcm.size() && std::abs(pcm[heard]) < 500) ++heard;
        EXPECT_LE(std::abs(double(heard) - double(onset)) / kRate, 0.005) << "note " << n;
        // Pitch: rising zero crossings, interpolated, over the held part.
        const size_t from = onset + size_t(0.02 * kRate), to = onset + size_t(0.25 * kRate);
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t s = from + 1; s < to; ++s) {
            if (pcm[s - 1] < 0 && pcm[s] >= 0) {
                const double t = double(s - 1) + double(-pcm[s - 1]) / double(pcm[s] - pcm[s - 1]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        ASSERT_GT(crossings, 10) << "note " << n;
        const double hz = (crossings - 1) * kRate / (last - first);
        EXPECT_LT(std::abs(1200 * std::log2(hz / expected_hz)), 15.0)
            << "note " << n << ": " << hz << " Hz, table " << expected_hz;
    }
}

}  // namespace
}  // namespace fmdrv_test
