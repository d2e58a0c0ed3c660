// What the chip plays, sample by sample: a demo song comes out the same on
// every run and at every clock speed, and a one-voice song sounds each note
// at the driver's pitch and on its tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "../platform/temp_dir.h"
#include "driver_fixture.h"
#include "run_process.h"

namespace resident_driver_test {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> DemoSong(const std::string& name) {
    return Compile(ReadText(std::string(KORVANE_EXAMPLES_DIR) + "/" + name + ".score"));
}

// The samples of a 16-bit mono WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& bytes) {
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

class Rendering : public Driver {
protected:
    std::vector<int16_t> Render(const std::vector<uint8_t>& song, OplCore core = OplCore::kNuked) {
        FmDriverOptions o = Pull();
        o.core = core;
        Boot(o);
        EXPECT_EQ(Start(Load(song)), 0);
        std::vector<int16_t> samples = Recording();
        TearDown();
        return samples;
    }
};

TEST_F(Rendering, DemoSongIsBitIdenticalAcrossRuns) {
    for (const OplCore core : {OplCore::kNuked, OplCore::kDosBox}) {
        const std::vector<uint8_t> song = DemoSong("frere-jacques");
        const std::vector<int16_t> first = Render(song, core);
        const std::vector<int16_t> second = Render(song, core);
        ASSERT_GT(first.size(), 49716u * 10);
        ASSERT_EQ(first.size(), second.size()) << "core " << int(core);
        const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
        EXPECT_EQ(differ.first, first.end()) << "core " << int(core) << ": sample " << (differ.first - first.begin());
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t s) { return std::abs(s) > 1000; }));
    }
}

// The player records what the chip played to KORVANE_AUDIO=wav:PATH; the
// recording is the same at any clock speed and is what pull mode renders.
TEST_F(Rendering, WavRecordingIsTheSameAtAnySpeed) {
    TempDir dir;
    dir.Write("ode.cmf", DemoSong("ode-to-joy"));
    std::vector<std::string> wavs;
    for (const char* speed : {"40", "400"}) {
        const std::string wav = (dir.path() / (std::string("ode-") + speed + ".wav")).string();
        const ProcessResult r = RunProcess(ProcessSpec{
            .program = BuiltProgram("korvane"),
            .args = {"ode.cmf"},
            .env = {{"KORVANE_AUDIO", "wav:" + wav}, {"KORVANE_SPEED", speed}},
            .input = "",
            .cwd = dir.path().string(),
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        wavs.push_back(ReadText(wav));
    }
    ASSERT_FALSE(wavs[0].empty());
    EXPECT_TRUE(wavs[0] == wavs[1]);
    EXPECT_TRUE(WavSamples(wavs[0]) == Render(DemoSong("ode-to-joy")));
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
    const std::vector<int16_t> pcm = Render(Compile(score));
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
        EXPECT_LT(std::abs(1200 * std::log2(hz / expected_hz)), 15.0) << "note " << n << ": " << hz << " Hz, table " << expected_hz;
    }
}

}  // namespace
}  // namespace resident_driver_test
