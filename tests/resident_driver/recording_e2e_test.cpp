// The player records what the chip played to KORVANE_AUDIO=wav:PATH: the
// recording is the same at any clock speed, and is what pull mode renders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"

namespace resident_driver_test {
namespace {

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

using PlayerRecording = Driver;

TEST_F(PlayerRecording, IsTheSameAtAnySpeedAndIsWhatPullModeRenders) {
    TempDir dir;
    const std::vector<uint8_t> song = CompiledSong(ReadFile(std::string(KORVANE_EXAMPLES_DIR) + "/ode-to-joy.score"));
    dir.Write("ode.cmf", song);
    std::vector<std::string> wavs;
    for (const char* speed : {"40", "400"}) {
        const std::string wav = (dir.path() / (std::string("ode-") + speed + ".wav")).string();
        const ProcessResult r = RunProcess({
            .program = PROGRAM_KORVANE,
            .args = {"ode.cmf"},
            .env = {{"KORVANE_AUDIO", "wav:" + wav}, {"KORVANE_SPEED", speed}},
            .cwd = dir.path().string(),
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        wavs.push_back(ReadFile(wav));
    }
    ASSERT_FALSE(wavs[0].empty());
    EXPECT_TRUE(wavs[0] == wavs[1]);

    Boot();
    ASSERT_EQ(Start(Load(song)), 0);
    EXPECT_TRUE(WavSamples(wavs[0]) == Recording());
}

}  // namespace
}  // namespace resident_driver_test
