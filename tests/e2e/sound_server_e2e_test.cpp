// The player through a sound server of the test's own (tests/support's
// PulseServer): every sample the server played, read back from its monitor,
// against korvane-render's file of the same song. The server's clock runs a
// little fast or slow against the machine's, so nothing here is judged by
// the wall clock: only by the sample stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"
#include "pulse_server.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

using korvane_test::PtySession;
using korvane_test::VtScreen;
using namespace std::chrono_literals;

constexpr size_t kRate = PulseServer::kRate;
// As the driver hears it: after the music, no louder than this is silence.
constexpr int kSilentLevel = 16;
// How long the player's fades take, in samples.
constexpr size_t kRamp = 256;
constexpr size_t kNone = size_t(-1);

// About three seconds of notes whose release dies away within a second.
const char* const kSong =
    "ticks-per-second 96\n"
    "instrument bell 07 01 1C 00 F5 F4 45 35 00 00 00\n"
    "seq 0 0 : C4/24 E4 G4 C5 G4 E4 C4/48 E4/24 G4 C5/48\n";

// A minute of notes: still playing, on however busy a machine, when a
// test has paused and resumed it.
const char* const kMinuteOfNotes =
    "ticks-per-second 96\n"
    "instrument bell 07 01 1C 00 F5 F4 45 35 00 00 00\n"
    "seq 0 0 times=120 : C4/12 E4 G4 C5\n";

// One note held for weeks on an instrument that rings for seconds after
// its key-off.
const char* const kLongRingingNote =
    "ticks-per-second 96\n"
    "instrument pad 21 21 10 00 F1 F1 01 01 00 00 00\n"
    "note 0 0 C4 0x0FFFFFFF\n";

size_t FirstSound(const std::vector<int16_t>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] != 0) return i;
    }
    return kNone;
}

// The last sample louder than silence.
size_t LastLoud(const std::vector<int16_t>& s) {
    for (size_t i = s.size(); i-- > 0;) {
        if (std::abs(s[i]) > kSilentLevel) return i;
    }
    return kNone;
}

// The samples of a 16-bit mono WAV file.
std::vector<int16_t> WavSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    std::vector<int16_t> samples;
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + word(at + 4)) {
        if (bytes.compare(at, 4, "data") != 0) continue;
        const size_t n = std::min<size_t>(word(at + 4), bytes.size() - at - 8) / 2;
        for (size_t i = 0; i < n; ++i) {
            samples.push_back(int16_t(uint8_t(bytes[at + 8 + 2 * i]) | (uint8_t(bytes[at + 9 + 2 * i]) << 8)));
        }
        break;
    }
    return samples;
}

// The first place from `from` on where `heard` parts from `expected`, each
// read from its own start; kNone when they agree as far as `count` goes.
size_t Parting(const std::vector<int16_t>& heard, size_t heard_at, const std::vector<int16_t>& expected,
               size_t expected_at, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (heard_at + i >= heard.size() || heard[heard_at + i] != expected[expected_at + i]) return i;
    }
    return kNone;
}

// A few samples from `at` on, for a message.
std::string Around(const std::vector<int16_t>& s, size_t at) {
    std::string text;
    for (size_t i = at; i < std::min(s.size(), at + 8); ++i) text += std::to_string(s[i]) + " ";
    return text;
}

// From `at` on, no sample louder than silence.
bool SilentFrom(const std::vector<int16_t>& s, size_t at) {
    return std::all_of(s.begin() + std::ptrdiff_t(std::min(at, s.size())), s.end(),
                       [](int16_t x) { return std::abs(x) <= kSilentLevel; });
}

class SoundServer : public ::testing::Test {
protected:
    std::filesystem::path Song(const char* score) { return WriteSong(dir_, "song.cmf", score); }

    // What korvane-render writes for the song: what the player's chip plays.
    std::vector<int16_t> Rendered() {
        const ProcessResult r = RunProcess(
            {.program = PROGRAM_KORVANE_RENDER, .args = {"--quiet", "song.cmf"}, .cwd = dir_.path().string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return WavSamples(dir_.path() / "song.wav");
    }

    std::map<std::string, std::string> Env() const { return server_.ClientEnvironment(); }

    PtySession Player() {
        return PtySession(
            {.program = PROGRAM_KORVANE, .args = {"song.cmf"}, .env = Env(), .cwd = dir_.path().string()});
    }

    // Seconds of sound the server has played so far, from its first sound.
    double SecondsHeard() const {
        const std::vector<int16_t> heard = server_.Recorded();
        const size_t first = FirstSound(heard);
        return first == kNone ? 0.0 : double(heard.size() - first) / kRate;
    }

    // Seconds of silence at the end of what the server played, after sound.
    double TrailingSilence() const {
        const std::vector<int16_t> heard = server_.Recorded();
        if (FirstSound(heard) == kNone) return 0.0;
        size_t n = 0;
        while (n < heard.size() && heard[heard.size() - 1 - n] == 0) ++n;
        return double(n) / kRate;
    }

    PulseServer server_;
    TempDir dir_;
};

TEST_F(SoundServer, EverySampleTheRendererWritesReachesTheServerOnABusyMachine) {
    Song(kSong);
    const std::vector<int16_t> rendered = Rendered();
    server_.StartRecording();
    ProcessResult run;
    {
        BusyCores busy;
        run = RunProcess({.program = PROGRAM_KORVANE, .args = {"song.cmf"}, .env = Env(), .cwd = dir_.path().string()});
    }
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");  // no notice: the sound device played it all

    // Sample for sample, the tail included, until the chip had fallen
    // silent; nothing inserted (a gap the server filled with silence) and
    // nothing lost.
    const std::vector<int16_t> heard = server_.Recorded();
    const size_t start = FirstSound(heard), expected_start = FirstSound(rendered);
    ASSERT_NE(start, kNone);
    const size_t loud = LastLoud(rendered) - expected_start + 1;
    const size_t parting = Parting(heard, start, rendered, expected_start, loud);
    EXPECT_EQ(parting, kNone) << "the sound parts from the rendering " << double(parting) / kRate << " s in: heard "
                              << Around(heard, start + parting) << "where the rendering has "
                              << Around(rendered, expected_start + parting);
    EXPECT_TRUE(SilentFrom(heard, start + loud));
    EXPECT_EQ(heard.back(), 0);
}

TEST_F(SoundServer, APauseIsSilenceAndTheSongGoesOnFromThereWithoutAClick) {
    Song(kMinuteOfNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_.StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.5; }, 60s));
    run.Send("p");
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return TrailingSilence() > 0.2; }, 60s));
    run.Send("c");
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return TrailingSilence() == 0.0 && SecondsHeard() > 1.5; }, 60s));
    const double resumed_at = SecondsHeard();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > resumed_at + 0.5; }, 60s));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(60s).exit_code, 0);

    const std::vector<int16_t> heard = server_.Recorded();
    const size_t start = FirstSound(heard), expected_start = FirstSound(rendered);
    ASSERT_NE(start, kNone);
    // The rendering's samples up to the pause, the last of them falling to silence.
    const size_t fade = Parting(heard, start, rendered, expected_start, rendered.size() - expected_start);
    ASSERT_NE(fade, kNone);
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(std::abs(heard[start + fade + i]), std::abs(rendered[expected_start + fade + i])) << i;
    }
    EXPECT_LE(std::abs(heard[start + fade + kRamp - 1]), 64);
    // Then silence, then the song again from where it stopped, rising from silence.
    const size_t stopped = fade + kRamp;  // where the chip stood still, counted in the rendering
    const size_t silence = start + stopped;
    const size_t sound = FirstSound(heard, silence);
    ASSERT_NE(sound, kNone);
    EXPECT_GT(sound - silence, kRate / 10);
    size_t resumed = kNone;  // the fade-in's first sample may round to silence
    for (size_t at = sound >= kRamp ? sound - kRamp : 0; at <= sound && resumed == kNone; ++at) {
        if (Parting(heard, at + kRamp, rendered, expected_start + stopped + kRamp, kRate / 10) == kNone) resumed = at;
    }
    ASSERT_NE(resumed, kNone) << "the song does not go on from where it stopped";
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(std::abs(heard[resumed + i]), std::abs(rendered[expected_start + stopped + i])) << i;
    }
    // Sample for sample from there on, for as long as it played before the Escape.
    EXPECT_EQ(Parting(heard, resumed + kRamp, rendered, expected_start + stopped + kRamp, kRate / 2), kNone);
}

TEST_F(SoundServer, EscapeEndsTheRunOnceTheLastNotesHaveRungOut) {
    Song(kEndlessScore);
    server_.StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, 60s));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(60s).exit_code, 0);

    // The note rang on after the Escape until it had fallen silent: its
    // last 20 ms were silence already, and the end is no step.
    const std::vector<int16_t> heard = server_.Recorded();
    const size_t loud = LastLoud(heard);
    ASSERT_NE(loud, kNone);
    EXPECT_TRUE(SilentFrom(heard, loud + 1));
    EXPECT_GE(heard.size() - loud, 1024u + kRamp);
}

TEST_F(SoundServer, ASecondEscapeCutsTheRingingShortWithoutAClick) {
    Song(kLongRingingNote);
    server_.StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, 60s));
    run.Send("\x1b");
    // The farewell stands on the screen while the note rings on.
    ASSERT_TRUE(run.WaitForText("Hope the rest of your", 60s));
    const double at_escape = SecondsHeard();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > at_escape + 0.2; }, 60s));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(60s).exit_code, 0);

    // Cut while still loud, and faded: the last loud sample comes at the
    // end of a fall to silence, not before a step.
    const std::vector<int16_t> heard = server_.Recorded();
    const size_t loud = LastLoud(heard);
    ASSERT_NE(loud, kNone);
    ASSERT_GT(loud, kRamp);
    int before = 0;
    for (size_t i = loud - kRamp; i < loud - kRamp / 2; ++i) before = std::max(before, std::abs(int(heard[i])));
    EXPECT_GT(before, 8 * kSilentLevel);  // still ringing when it was cut
    EXPECT_TRUE(SilentFrom(heard, loud + 1));
    int end = 0;
    for (size_t i = loud - 8; i <= loud; ++i) end = std::max(end, std::abs(int(heard[i])));
    EXPECT_LT(end, before / 4);  // the fade's foot, not a step down from the note
}

TEST_F(SoundServer, AServerThatGoesAwayLeavesTheSongToEndInSilenceOnTime) {
    Song(kSong);
    const double song_seconds = double(Rendered().size()) / kRate;
    server_.StartRecording();
    const auto started = std::chrono::steady_clock::now();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, 60s));
    server_.Kill();
    EXPECT_EQ(run.WaitForExit(60s).exit_code, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(run.output().find("FM driver: the sound was lost after 0:0"), std::string::npos) << run.output();
    // The song kept its time on the driver's silent clock: the run lasted
    // the whole song (a clock running fast would have ended it sooner; one
    // that stopped would never have ended it).
    EXPECT_GE(seconds, song_seconds - 1.5);  // the rendering's second of ringing out
}

TEST_F(SoundServer, WithNoServerTheRunPlaysInSilenceAndSaysWhy) {
    Song(kSong);
    TempDir nowhere;
    const ProcessResult run = RunProcess({.program = PROGRAM_KORVANE,
                                          .args = {"song.cmf"},
                                          .env = {{"XDG_RUNTIME_DIR", nowhere.path().string()},
                                                  {"PULSE_SERVER", "unix:" + (nowhere.path() / "none").string()},
                                                  {"SDL_AUDIODRIVER", "pulseaudio"}},
                                          .cwd = dir_.path().string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              "FM driver: no sound server or sound device found (tried: pulseaudio); the music played in silence.\n");
}

}  // namespace
