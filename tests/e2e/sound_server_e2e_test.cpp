// The player through sound servers of the test's own (tests/support's
// PulseServer and PipeWireServer): every sample a server played, read back
// from its monitor, against korvane-render's file of the same song. The
// servers' clocks run a little fast or slow against the machine's, and a
// loaded machine may starve a server for a moment (it plays silence there),
// so nothing here is judged by the wall clock or by the absence of such
// silence: only by the order and the values of the samples.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.h"
#include "pulse_server.h"
#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

using korvane_test::PtySession;
using korvane_test::VtScreen;
using namespace std::chrono_literals;

constexpr size_t kRate = TestSoundServer::kRate;
// As the driver hears it: after the music, no louder than this is silence.
constexpr int kSilentLevel = 16;
// How long the player's fades take, in samples.
constexpr size_t kRamp = 256;
constexpr size_t kNone = size_t(-1);
// Long enough for any run here on any machine; a run that hangs fails.
constexpr auto kWait = 60s;

// About three seconds of notes whose release dies away within a second.
const char* const kSong =
    "ticks-per-second 96\n"
    "instrument bell 07 01 1C 00 F5 F4 45 35 00 00 00\n"
    "seq 0 0 : C4/24 E4 G4 C5 G4 E4 C4/48 E4/24 G4 C5/48\n";

// A minute of notes: still playing, on however busy a machine, when a
// test has done what it does to it.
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

// Half a second of that note, and the song ends: it rings on for seconds.
const char* const kShortRingingNote =
    "ticks-per-second 96\n"
    "instrument pad 21 21 10 00 F1 F1 01 01 00 00 00\n"
    "note 0 0 C4 48\n";

// A minute of low notes close to a sine, each rising and falling slowly: the
// music's own steps from sample to sample are small, so a step to or from
// silence stands out.
const char* const kMinuteOfSineNotes =
    "ticks-per-second 96\n"
    "instrument sine mod.mult=1 mod.tl=63 mod.ar=15 mod.sl=0 mod.rr=15 mod.sustain=1 car.mult=1 car.tl=0 car.ar=9 "
    "car.sl=0 car.rr=7 car.sustain=1 feedback=0 connection=fm\n"
    "seq 0 0 times=60 : C3/48 G3\n";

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

// How `heard` follows `expected` from the given places: sample for sample,
// but for runs of silence where a starved server had nothing to play: put
// in between (PulseAudio waits for the stream), or in place of a cycle it
// dropped (PipeWire goes on without it). With `fades`, such a run may also
// stand between a fall and a rise of a fade's length, no louder than the
// music, as the player makes it where a server stood still and caught up;
// and a fall may be cut short by the music itself, where the server had
// begun on the faded end the player keeps after what it gave when the next
// write came. `skips` runs may stand for more of the song than they last:
// the stretches the player said it went on in silence.
struct Following {
    size_t heard_end;     // where heard parts from it, or ends
    size_t expected_end;  // the same place in expected; expected_at + count when it followed all the way
    size_t gaps = 0;      // runs of silence the server played
    bool parted = false;  // before count samples of expected
};
Following Follow(const std::vector<int16_t>& heard, size_t heard_at, const std::vector<int16_t>& expected,
                 size_t expected_at, size_t count, bool fades = false, size_t skips = 0) {
    constexpr size_t kResync = 16;  // samples that must agree after a run of silence
    const auto agree = [&](size_t h, size_t e) {
        for (size_t i = 0; i < kResync; ++i) {
            if (h + i >= heard.size() || e + i >= expected.size() || heard[h + i] != expected[e + i]) return false;
        }
        return true;
    };
    Following f{heard_at, expected_at};
    while (f.expected_end < expected_at + count) {
        if (f.heard_end >= heard.size()) {
            f.parted = true;
            break;
        }
        if (heard[f.heard_end] == expected[f.expected_end]) {
            ++f.heard_end;
            ++f.expected_end;
            continue;
        }
        const size_t ramp = fades ? kRamp : 0;
        const auto quieter = [&](size_t h, size_t e, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                if (h + i >= heard.size() || e + i >= expected.size() ||
                    std::abs(int(heard[h + i])) > std::abs(int(expected[e + i])))
                    return false;
            }
            return true;
        };
        size_t fall = 0;
        while (fall < ramp && f.heard_end + fall < heard.size() && heard[f.heard_end + fall] != 0) ++fall;
        if (!quieter(f.heard_end, f.expected_end, fall)) fall = 0;
        size_t run = 0;
        while (f.heard_end + fall + run < heard.size() && heard[f.heard_end + fall + run] == 0) ++run;
        const size_t after = f.heard_end + fall + run;
        if (run == 0) {
            if (fall == 0 || !agree(after, f.expected_end + fall)) {
                f.parted = true;
                break;
            }
            ++f.gaps;
            f.heard_end = after;
            f.expected_end += fall;
            continue;
        }
        size_t lost = 0;
        const size_t most_lost = skips > 0 ? expected.size() : run + ramp;
        // At once, or (where the player knew of the silence) after a rise.
        const auto goes_on = [&](size_t e) {
            return agree(after, e) || (quieter(after, e, ramp) && agree(after + ramp, e + ramp));
        };
        while (lost <= most_lost && f.expected_end + fall + lost < expected.size() &&
               !goes_on(f.expected_end + fall + lost))
            ++lost;
        if (lost > most_lost || f.expected_end + fall + lost >= expected.size()) {
            f.parted = true;
            break;
        }
        if (lost > run + ramp) --skips;
        ++f.gaps;
        f.heard_end = after;
        f.expected_end += fall + lost;
    }
    return f;
}

// Where in `expected` the `length` samples of `heard` from `at` stand, or kNone.
size_t Find(const std::vector<int16_t>& expected, const std::vector<int16_t>& heard, size_t at, size_t length) {
    if (at + length > heard.size()) return kNone;
    const auto found = std::search(expected.begin(), expected.end(), heard.begin() + std::ptrdiff_t(at),
                                   heard.begin() + std::ptrdiff_t(at + length));
    return found == expected.end() ? kNone : size_t(found - expected.begin());
}

// The longest run of exact silence from `from` on: where it begins, how long.
std::pair<size_t, size_t> LongestSilence(const std::vector<int16_t>& s, size_t from) {
    size_t best_at = kNone, best = 0;
    for (size_t i = from; i < s.size();) {
        if (s[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == 0) ++j;
        if (j < s.size() && j - i > best) {
            best = j - i;
            best_at = i;
        }
        i = j;
    }
    return {best_at, best};
}

// The music's own steps from sample to sample, at the 99.9th percentile.
int MusicStep(const std::vector<int16_t>& rendered) {
    std::vector<int> steps;
    for (size_t i = FirstSound(rendered); i + 1 < rendered.size(); ++i)
        steps.push_back(std::abs(int(rendered[i + 1]) - int(rendered[i])));
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() * 999 / 1000), steps.end());
    return steps[steps.size() * 999 / 1000];
}

// The largest step at an edge of silence in what was heard, where the sound
// begins and, with `inside`, on either side of every run of silence in it
// (64 samples or more: the chip in the middle of its notes is never silent
// that long), and where that was.
std::pair<int, size_t> LargestStepAtSilence(const std::vector<int16_t>& heard, bool inside = true) {
    constexpr size_t kRun = 64, kEdge = 3;
    std::pair<int, size_t> largest{0, kNone};
    const auto edge = [&](size_t from, size_t to) {
        for (size_t i = from; i < std::min(to, heard.size()); ++i) {
            if (std::abs(int(heard[i])) > largest.first) largest = {std::abs(int(heard[i])), i};
        }
    };
    const size_t start = FirstSound(heard), end = LastLoud(heard);
    if (start == kNone || end == kNone) return largest;
    edge(start, start + kEdge);
    for (size_t i = start; inside && i < end;) {
        size_t j = i;
        while (j < end && heard[j] == 0) ++j;
        if (j - i >= kRun) {
            edge(i - kEdge, i);
            edge(j, j + kEdge);
        }
        i = std::max(j, i + 1);
    }
    return largest;
}

// A few samples from `at` on, for a message.
std::string Around(const std::vector<int16_t>& s, size_t at) {
    std::string text;
    for (size_t i = at; i < std::min(s.size(), at + 8); ++i) text += std::to_string(s[i]) + " ";
    return text;
}

// How the sound ended: its last loud sample, the level just before the
// fade that would end a cut, and the level at the very end. A cut while
// the notes still rang is loud before and a fade's foot at the end; notes
// rung out to silence are quiet before.
struct Ending {
    size_t loud;
    int before, end;
};
Ending EndOf(const std::vector<int16_t>& heard) {
    Ending e{LastLoud(heard), 0, 0};
    if (e.loud == kNone || e.loud <= kRamp) return e;
    for (size_t i = e.loud - kRamp; i < e.loud - kRamp / 2; ++i) e.before = std::max(e.before, std::abs(int(heard[i])));
    for (size_t i = e.loud - 8; i <= e.loud; ++i) e.end = std::max(e.end, std::abs(int(heard[i])));
    return e;
}

// From `at` on, no sample louder than silence.
bool SilentFrom(const std::vector<int16_t>& s, size_t at) {
    return std::all_of(s.begin() + std::ptrdiff_t(std::min(at, s.size())), s.end(),
                       [](int16_t x) { return std::abs(x) <= kSilentLevel; });
}

enum class Server { kPulseAudio, kPipeWire };

// What every test of the player at a server needs: a song, its rendering,
// the player on a terminal.
class PlayerAtAServer {
protected:
    std::filesystem::path Song(const char* score) { return WriteSong(dir_, "song.cmf", score); }

    // What korvane-render writes for the song: what the player's chip plays.
    std::vector<int16_t> Rendered() {
        const ProcessResult r = RunProcess(
            {.program = PROGRAM_KORVANE_RENDER, .args = {"--quiet", "song.cmf"}, .cwd = dir_.path().string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return WavSamples(dir_.path() / "song.wav");
    }

    PtySession Player(std::map<std::string, std::string> env) {
        return PtySession({.program = PROGRAM_KORVANE, .args = {"song.cmf"}, .env = env, .cwd = dir_.path().string()});
    }

    TempDir dir_;
};

class SoundServer : public PlayerAtAServer, public ::testing::TestWithParam<Server> {
protected:
    SoundServer() {
        if (GetParam() == Server::kPulseAudio) {
            server_ = std::make_unique<PulseServer>();
        } else {
            server_ = std::make_unique<PipeWireServer>();
        }
    }

    std::map<std::string, std::string> Env() const { return server_->ClientEnvironment(); }
    PtySession Player() { return PlayerAtAServer::Player(Env()); }

    // Seconds of sound the server has played so far, from its first sound.
    double SecondsHeard() const {
        const std::vector<int16_t> heard = server_->Recorded();
        const size_t first = FirstSound(heard);
        return first == kNone ? 0.0 : double(heard.size() - first) / kRate;
    }

    // Seconds of silence at the end of what the server played, after sound.
    double TrailingSilence() const {
        const std::vector<int16_t> heard = server_->Recorded();
        if (FirstSound(heard) == kNone) return 0.0;
        size_t n = 0;
        while (n < heard.size() && heard[heard.size() - 1 - n] == 0) ++n;
        return double(n) / kRate;
    }

    std::unique_ptr<TestSoundServer> server_;
};

TEST_P(SoundServer, EverySampleTheRendererWritesReachesTheServerOnABusyMachine) {
    Song(kSong);
    const std::vector<int16_t> rendered = Rendered();
    server_->StartRecording();
    ProcessResult run;
    {
        BusyCores busy;
        run = RunProcess({.program = PROGRAM_KORVANE, .args = {"song.cmf"}, .env = Env(), .cwd = dir_.path().string()});
    }
    EXPECT_EQ(run.exit_code, 0);
    // No notice, but for a server the load starved for longer than it
    // holds: the player says when it stopped asking, and the music went on.
    size_t stalls = 0;
    for (std::string_view err = run.err; !err.empty(); ++stalls) {
        const std::string_view line = err.substr(0, err.find('\n'));
        err.remove_prefix(std::min(err.size(), line.size() + 1));
        EXPECT_TRUE(line.starts_with("FM driver: no sound from ") &&
                    line.ends_with(" (the sound server stopped asking for sound); the music went on in silence "
                                   "meanwhile."))
            << line;
    }

    // Sample for sample, the tail included, until the chip had fallen
    // silent: nothing altered, nothing out of order; silence only where the
    // server starved, the song's first cycle not spared.
    const std::vector<int16_t> heard = server_->Recorded();
    const size_t start = FirstSound(heard), expected_start = FirstSound(rendered);
    ASSERT_NE(start, kNone);
    const size_t loud = LastLoud(rendered) - expected_start + 1;
    const Following f = Follow(heard, 0, rendered, expected_start, loud, true, stalls);
    EXPECT_FALSE(f.parted) << "the sound parts from the rendering " << double(f.expected_end - expected_start) / kRate
                           << " s in: heard " << Around(heard, f.heard_end) << "where the rendering has "
                           << Around(rendered, f.expected_end);
    RecordProperty("gaps", int(f.gaps));
    EXPECT_TRUE(SilentFrom(heard, f.heard_end));
    EXPECT_EQ(heard.back(), 0);
}

TEST_P(SoundServer, APauseIsSilenceAndTheSongGoesOnFromThereWithoutAClick) {
    Song(kMinuteOfNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_->StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.5; }, kWait));
    run.Send("p");
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return TrailingSilence() > 0.3; }, kWait));
    run.Send("c");
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return TrailingSilence() == 0.0 && SecondsHeard() > 1.5; }, kWait));
    const double resumed_at = SecondsHeard();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > resumed_at + 0.5; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);

    const std::vector<int16_t> heard = server_->Recorded();
    const size_t start = FirstSound(heard), expected_start = FirstSound(rendered);
    ASSERT_NE(start, kNone);
    // The pause: the longest silence.
    const auto [pause, pause_length] = LongestSilence(heard, start);
    ASSERT_NE(pause, kNone);
    EXPECT_GT(pause_length, kRate / 5);
    // The rendering's samples up to it, the last of them falling to silence.
    const Following before = Follow(heard, start, rendered, expected_start, rendered.size() - expected_start);
    ASSERT_TRUE(before.parted);
    const size_t fade = before.heard_end, fade_in_rendering = before.expected_end;
    // The fade's last samples may round to silence already.
    ASSERT_LE(fade, pause) << "the sound parts from the rendering after the pause began";
    ASSERT_LE(pause, fade + kRamp) << "the sound parts from the rendering before the pause";
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(std::abs(heard[fade + i]), std::abs(rendered[fade_in_rendering + i])) << i;
    }
    EXPECT_LE(std::abs(heard[fade + kRamp - 1]), 64);
    // Then the song again from where it stopped, rising from silence.
    const size_t stopped = fade_in_rendering + kRamp;  // where the chip stood still, in the rendering
    const size_t sound = FirstSound(heard, pause);
    ASSERT_NE(sound, kNone);
    size_t resumed = kNone;  // the fade-in's first samples may round to silence
    for (size_t at = sound >= kRamp ? sound - kRamp : 0; at <= sound && resumed == kNone; ++at) {
        if (!Follow(heard, at + kRamp, rendered, stopped + kRamp, kRate / 10).parted) resumed = at;
    }
    ASSERT_NE(resumed, kNone) << "the song does not go on from where it stopped";
    for (size_t i = 0; i < kRamp; ++i) {
        EXPECT_LE(std::abs(heard[resumed + i]), std::abs(rendered[stopped + i])) << i;
    }
    // Sample for sample from there on, for as long as it played before the Escape.
    EXPECT_FALSE(Follow(heard, resumed + kRamp, rendered, stopped + kRamp, kRate / 2).parted);
}

TEST_P(SoundServer, EscapeEndsTheRunOnceTheLastNotesHaveRungOut) {
    Song(kEndlessScore);
    server_->StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);

    // The note rang on after the Escape until it had fallen silent: its
    // last 20 ms were silence already, and the end is no step.
    const std::vector<int16_t> heard = server_->Recorded();
    const size_t loud = LastLoud(heard);
    ASSERT_NE(loud, kNone);
    EXPECT_TRUE(SilentFrom(heard, loud + 1));
    EXPECT_GE(heard.size() - loud, 1024u + kRamp);
}

TEST_P(SoundServer, AServerThatGoesAwayLeavesTheSongToEndInSilenceOnTime) {
    Song(kSong);
    const double song_seconds = double(Rendered().size()) / kRate;
    server_->StartRecording();
    const auto started = std::chrono::steady_clock::now();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, kWait));
    server_->Kill();
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(run.output().find("FM driver: the sound was lost after 0:0"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("(the sound server went away)"), std::string::npos) << run.output();
    // The song kept its time on the driver's silent clock: the run lasted
    // the whole song (a clock running fast would have ended it sooner; one
    // that stopped would never have ended it).
    EXPECT_GE(seconds, song_seconds - 1.5);  // the rendering's second of ringing out
}

// The server comes back (restarted, the user logged in again): the music
// is heard there again, from where the song then is.
TEST_P(SoundServer, AServerStartedAgainHearsTheMusic) {
    Song(kMinuteOfSineNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_->StartRecording();
    PtySession run = Player();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, kWait));
    server_->Kill();
    server_->Start();
    server_->StartRecording();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.5; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    EXPECT_NE(run.output().find("FM driver: no sound from 0:0"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("(the sound server went away); the music went on in silence meanwhile."),
              std::string::npos)
        << run.output();
    // What the new server heard is the song itself, rising from silence as
    // after a pause. PipeWire starved of the processor cuts silence into
    // what it holds of any client's stream, with steps of its own: there
    // only the rise is the player's.
    const std::vector<int16_t> heard = server_->Recorded();
    EXPECT_NE(Find(rendered, heard, FirstSound(heard) + 2 * kRamp, 1000), kNone);
    const auto [step, at] = LargestStepAtSilence(heard, GetParam() == Server::kPulseAudio);
    EXPECT_LE(step, MusicStep(rendered)) << "at " << double(at) / kRate << " s: " << Around(heard, at - 4);
}

// A server that comes after the player has started (none there at first):
// the player looks for one again about once a second, and the music is
// heard from where it then is.
TEST_P(SoundServer, AServerThatComesAfterThePlayerIsHeard) {
    Song(kMinuteOfNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_->Kill();
    std::map<std::string, std::string> env = Env();
    env["SDL_AUDIODRIVER"] = "pulseaudio";
    PtySession run = PlayerAtAServer::Player(env);
    ASSERT_TRUE(run.WaitForText("Sound Blaster Information Box", kWait));
    server_->Start();
    server_->StartRecording();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.5; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const std::vector<int16_t> heard = server_->Recorded();
    EXPECT_NE(Find(rendered, heard, FirstSound(heard) + 2 * kRamp, 1000), kNone);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer, ::testing::Values(Server::kPulseAudio, Server::kPipeWire),
                         [](const auto& info) {
                             return std::string(info.param == Server::kPulseAudio ? "PulseAudio" : "PipeWire");
                         });

// The song's time, in seconds, of the last write a register log holds.
double LastLoggedSecond(const std::filesystem::path& log) {
    std::string text = ReadFile(log);
    const size_t end = text.rfind('\n');  // a line the writer has not finished is left out
    if (end == std::string::npos) return 0.0;
    text.resize(end);
    const size_t start = text.rfind('\n');
    return std::strtod(text.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
}

// What only one server needs to show.
class AtPulseAudio : public PlayerAtAServer, public ::testing::Test {
protected:
    std::map<std::string, std::string> Env() const { return server_.ClientEnvironment(); }
    double SecondsHeard() const {
        const std::vector<int16_t> heard = server_.Recorded();
        const size_t first = FirstSound(heard);
        return first == kNone ? 0.0 : double(heard.size() - first) / kRate;
    }
    // The server's environment, and a register log of the chip's writes.
    std::map<std::string, std::string> LoggedEnv() const {
        std::map<std::string, std::string> env = Env();
        env["KORVANE_OPL_LOG"] = Log().string();
        return env;
    }
    std::filesystem::path Log() const { return dir_.path() / "opl.log"; }
    // Once half a second is heard, the server stops until the chip's writes
    // have gone on for `seconds` of the song with no server asking for
    // sound; where the recording stood at the stop.
    size_t StallOnceHeard(PtySession& run, double seconds) {
        EXPECT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.5; }, kWait));
        const size_t at_stop = server_.Recorded().size();
        server_.Stop();
        const double stopped_at = LastLoggedSecond(Log());
        EXPECT_TRUE(
            run.WaitFor([&](const VtScreen&) { return LastLoggedSecond(Log()) > stopped_at + seconds; }, kWait));
        server_.Continue();
        return at_stop;
    }
    PulseServer server_;
};

TEST_F(AtPulseAudio, ASecondEscapeCutsTheRingingShortWithoutAClick) {
    Song(kLongRingingNote);
    server_.StartRecording();
    PtySession run = Player(Env());
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, kWait));
    run.Send("\x1b");
    // The farewell stands on the screen while the note rings on.
    ASSERT_TRUE(run.WaitForText("Hope the rest of your", kWait));
    const double at_escape = SecondsHeard();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > at_escape + 0.2; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);

    // Cut while still loud, and faded: the last loud sample comes at the
    // end of a fall to silence, not before a step.
    const std::vector<int16_t> heard = server_.Recorded();
    const Ending e = EndOf(heard);
    ASSERT_NE(e.loud, kNone);
    ASSERT_GT(e.loud, kRamp);
    EXPECT_GT(e.before, 8 * kSilentLevel);  // still ringing when it was cut
    EXPECT_TRUE(SilentFrom(heard, e.loud + 1));
    EXPECT_LT(e.end, e.before / 4);  // the fade's foot, not a step down from the note
}

// A break while the music plays (Ctrl+C, a signal) cuts the ringing out
// too, without a click: the sound ends while the notes are still loud, and
// the run as the break asks. A second signal, sent once the player has
// taken the first (its exit has stopped the music), changes nothing; two
// sent at once are taken in the kernel's order, the lower number first.
TEST_F(AtPulseAudio, ABreakWhilePlayingCutsTheRingingOutAndEndsTheRunAsItAsks) {
    Song(kMinuteOfNotes);
    struct Way {
        const char* name;
        std::string keys;
        int signal, then_signal;
        int exit_code, exit_signal;
    } ways[] = {{"Ctrl+C", "\x03", 0, 0, 130, 0},
                {"SIGTERM", "", SIGTERM, 0, -1, SIGTERM},
                {"SIGTERM, then SIGHUP", "", SIGTERM, SIGHUP, -1, SIGTERM}};
    const auto log = dir_.path() / "driver.log";
    std::map<std::string, std::string> env = Env();
    env["KORVANE_FMDRV_LOG"] = log.string();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        server_.StartRecording();
        PtySession run = Player(env);
        ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.3; }, kWait));
        run.Send(way.keys);
        if (way.signal != 0) run.Signal(way.signal);
        if (way.then_signal != 0) {
            // The stop-music call, function 7, is the exit's.
            ASSERT_TRUE(
                run.WaitFor([&](const VtScreen&) { return ReadFile(log).find("FN=7 ") != std::string::npos; }, kWait));
            run.Signal(way.then_signal);
        }
        const PtySession::Exit exit = run.WaitForExit(kWait);
        EXPECT_EQ(exit.exit_code, way.exit_code);
        EXPECT_EQ(exit.signal, way.exit_signal);
        const Ending e = EndOf(server_.Recorded());
        ASSERT_NE(e.loud, kNone);
        EXPECT_GT(e.before, 8 * kSilentLevel);  // cut before the notes had rung out
        EXPECT_LT(e.end, e.before / 4);
    }
}

// A signal while the last notes ring out, after Escape or after the song's
// end, with the farewell on the screen, ends the run as the signal asks.
TEST_F(AtPulseAudio, ASignalWhileTheLastNotesRingOutEndsTheRunAsItAsks) {
    const struct {
        const char* name;
        const char* score;
        std::string keys;
    } cases[] = {{"after Escape", kLongRingingNote, "\x1b"}, {"after the song's end", kShortRingingNote, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song(c.score);
        server_.StartRecording();
        PtySession run = Player(Env());
        ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 0.2; }, kWait));
        run.Send(c.keys);
        ASSERT_TRUE(run.WaitForText("Hope the rest of your", kWait));
        run.Signal(SIGTERM);
        EXPECT_EQ(run.WaitForExit(kWait).signal, SIGTERM);
    }
}

// A server stopped (SIGSTOP, as a debugger or a suspended job does) while
// the music goes on for a second of its own, then going on: the music is
// heard there again, and it went on meanwhile.
TEST_F(AtPulseAudio, AStalledServerIsHeardAgainWhenItGoesOn) {
    Song(kMinuteOfNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_.StartRecording();
    PtySession run = Player(LoggedEnv());
    const size_t at_stop = StallOnceHeard(run, 1.0);
    // What the server held plays out first; then (the null sink catching
    // up on the time it stood still, as silence) the song as it now is.
    size_t later = 0;
    ASSERT_TRUE(run.WaitFor(
        [&](const VtScreen&) {
            later = server_.Recorded().size();
            return later > at_stop + 3 * kRate;
        },
        kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const std::vector<int16_t> heard = server_.Recorded();
    const size_t before = Find(rendered, heard, FirstSound(heard, at_stop - kRate / 4), 1000);
    const size_t after = Find(rendered, heard, FirstSound(heard, later - kRate / 2), 1000);
    ASSERT_NE(before, kNone);
    ASSERT_NE(after, kNone) << "what the server played after the stall is not the song";
    EXPECT_GT(after, before);
}

// Half a second of a stalled server (stopped, then going on, catching up at
// once on the time it stood still): what it held plays out and falls to
// silence, and the music rises from it again, as at a pause: no step at
// either edge larger than the music's own.
TEST_F(AtPulseAudio, AfterAStallTheSoundFallsAndRisesAsAtAPause) {
    Song(kMinuteOfSineNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_.StartRecording();
    PtySession run = Player(LoggedEnv());
    StallOnceHeard(run, 0.5);
    const size_t at_continue = server_.Recorded().size();
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return server_.Recorded().size() > at_continue + kRate; }, kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const std::vector<int16_t> heard = server_.Recorded();
    EXPECT_GT(LongestSilence(heard, FirstSound(heard)).second, kRate / 10);  // the stall was heard as silence
    const auto [step, at] = LargestStepAtSilence(heard);
    EXPECT_LE(step, MusicStep(rendered)) << "at " << double(at) / kRate << " s: " << Around(heard, at - 4);
}

// The stream's latency at PipeWire's pulse layer, which sets the graph's
// cycle: the deep buffer renders ahead by about 40 ms, so the graph, alone
// with it, wakes half as often as with 20 ms.
TEST(AtPipeWire, ThePlayersStreamRendersFortyMillisecondsAhead) {
    TempDir dir;
    WriteSong(dir, "song.cmf", kMinuteOfSineNotes);
    PipeWireServer server;
    PtySession run({.program = PROGRAM_KORVANE,
                    .args = {"song.cmf"},
                    .env = server.ClientEnvironment(),
                    .cwd = dir.path().string()});
    std::string latency;
    ASSERT_TRUE(run.WaitFor(
        [&](const VtScreen&) {
            const ProcessResult r = RunProcess(
                {.program = "/usr/bin/pactl", .args = {"list", "sink-inputs"}, .env = server.ClientEnvironment()});
            const size_t at = r.out.find("node.latency = \"");
            if (at == std::string::npos) return false;
            latency = r.out.substr(at + 16, r.out.find('"', at + 16) - at - 16);
            return true;
        },
        kWait));
    run.Send("\x1b");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    const size_t slash = latency.find('/');
    ASSERT_NE(slash, std::string::npos) << latency;
    EXPECT_GE(std::stod(latency.substr(0, slash)) / std::stod(latency.substr(slash + 1)), 0.040) << latency;
}

// ALSA's own default device, where Debian's pulseaudio package routes it to
// the server through ALSA's PulseAudio plugin: the song plays as through the
// server itself, and Escape ends the run.
TEST_F(AtPulseAudio, ThroughAlsasPulseAudioPluginTheSongPlaysAsThroughTheServer) {
    Song(kMinuteOfNotes);
    const std::vector<int16_t> rendered = Rendered();
    server_.StartRecording();
    std::map<std::string, std::string> env = Env();
    env["SDL_AUDIODRIVER"] = "alsa";
    PtySession run = Player(env);
    ASSERT_TRUE(run.WaitFor([&](const VtScreen&) { return SecondsHeard() > 1.0; }, kWait));
    run.Send("\x1b");
    const PtySession::Exit exit = run.WaitForExit(kWait);
    EXPECT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.exit_code, 0);
    const std::vector<int16_t> heard = server_.Recorded();
    const size_t start = FirstSound(heard), expected_start = FirstSound(rendered);
    ASSERT_NE(start, kNone);
    EXPECT_FALSE(Follow(heard, start, rendered, expected_start, kRate).parted);
}

// No server at all, or one that never answers: the song plays on the
// silent clock and ends on time, and the line after the run says why.
TEST(NoSoundServer, TheRunPlaysInSilenceAndSaysWhy) {
    TempDir dir, nowhere;
    WriteSong(dir, "song.cmf", kSong);
    SilentSocket hung;
    struct Case {
        std::string server;
        const char* line;
    } cases[] = {
        {"unix:" + (nowhere.path() / "none").string(),
         "FM driver: no sound server or sound device found (tried: pulseaudio); the music played in silence.\n"},
        {"unix:" + hung.socket(), "FM driver: the sound server did not answer; the music played in silence.\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = RunProcess({.program = PROGRAM_KORVANE,
                                              .args = {"song.cmf"},
                                              .env = {{"XDG_RUNTIME_DIR", nowhere.path().string()},
                                                      {"PULSE_SERVER", c.server},
                                                      {"SDL_AUDIODRIVER", "pulseaudio"}},
                                              .cwd = dir.path().string()});
        EXPECT_EQ(run.exit_code, 0) << c.server;
        EXPECT_EQ(run.err, c.line) << c.server;
    }
}

// The line names what was tried, whatever could not be: a sound output whose
// module did not load (the program copied away from the lib/korvane beside
// it) with the loader's own reason, SDL's drivers as SDL_AUDIODRIVER names
// them; and SDL's drivers that play nowhere are never opened, not even when
// named, so its file writer never writes over a song.
TEST(NoSoundServer, TheLineNamesWhatWasTriedAndNothingButADeviceIsOpened) {
    TempDir dir, nowhere, away;
    WriteSong(dir, "song.cmf", kSong);
    const std::string song = ReadFile(dir.path() / "song.cmf");
    const std::filesystem::path copied = away.path() / "korvane";
    std::filesystem::copy_file(PROGRAM_KORVANE, copied);
    const std::string away_module = (away.path() / ".." / "lib" / "korvane").string();
    struct Case {
        std::string program, driver;
        std::vector<std::string> in_line;
    } cases[] = {
        {copied.string(),
         "",
         {"FM driver: no sound server or sound device found (tried: pulseaudio (its module did not load: " +
              away_module + "/korvane-pulse.so: cannot open shared object file",
          "sdl (its module did not load: " + away_module + "/korvane-sdl.so: cannot open shared object file",
          "; the music played in silence.\n"}},
        {copied.string(), "alsa", {"(tried: alsa (its module did not load: "}},
        {PROGRAM_KORVANE, "nosuchdriver", {"(tried: nosuchdriver)"}},
        {PROGRAM_KORVANE,
         "disk",
         {"FM driver: SDL_AUDIODRIVER=disk names no sound device: SDL's disk driver plays nowhere (a recording is "
          "KORVANE_AUDIO=wav:PATH); the music played in silence.\n"}},
        {PROGRAM_KORVANE, "nosuchdriver,disk", {"SDL's disk driver plays nowhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " SDL_AUDIODRIVER=" + c.driver);
        const ProcessResult run = RunProcess({.program = c.program,
                                              .args = {"song.cmf"},
                                              .env = {{"XDG_RUNTIME_DIR", nowhere.path().string()},
                                                      {"PULSE_SERVER", "unix:" + (nowhere.path() / "none").string()},
                                                      {"SDL_AUDIODRIVER", c.driver},
                                                      {"SDL_DISKAUDIOFILE", "song.cmf"}},
                                              .cwd = dir.path().string()});
        EXPECT_EQ(run.exit_code, 0);
        for (const std::string& part : c.in_line) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("(tried: )"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(dir.path() / "song.cmf"), song);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "sdlaudio.raw"));
    }
}

// Escape, Ctrl+C or a signal end the run at once, whatever the sound
// library is stuck in: a server that never answers (on either way there,
// ours or ALSA's plugin through SDL), or one stopped before the run.
TEST(NoSoundServer, EveryWayOutEndsTheRunWhateverTheSoundLibraryIsStuckIn) {
    TempDir dir, nowhere;
    WriteSong(dir, "song.cmf", kEndlessScore);
    SilentSocket hung;
    PulseServer stopped;
    stopped.Stop();
    struct Way {
        const char* name;
        std::string keys;
        int signal;
        int exit_code, exit_signal;
    } ways[] = {{"Escape", "\x1b", 0, 0, 0}, {"Ctrl+C", "\x03", 0, 130, 0}, {"SIGTERM", "", SIGTERM, -1, SIGTERM}};
    const std::map<std::string, std::string> servers[] = {
        {{"PULSE_SERVER", "unix:" + hung.socket()}, {"XDG_RUNTIME_DIR", nowhere.path().string()}},
        {{"PULSE_SERVER", "unix:" + hung.socket()},
         {"XDG_RUNTIME_DIR", nowhere.path().string()},
         {"SDL_AUDIODRIVER", "alsa"}},
        stopped.ClientEnvironment(),
    };
    for (const auto& env : servers) {
        for (const Way& way : ways) {
            const std::string what = std::string(way.name) + " with " + env.at("PULSE_SERVER") +
                                     (env.count("SDL_AUDIODRIVER") ? " through ALSA" : "");
            PtySession run({.program = PROGRAM_KORVANE, .args = {"song.cmf"}, .env = env, .cwd = dir.path().string()});
            ASSERT_TRUE(run.WaitForText("Sound Blaster Information Box", kWait)) << what;
            if (way.signal != 0) {
                run.Signal(way.signal);
            } else {
                run.Send(way.keys);
            }
            // The old player waited a minute in the server's library here.
            const PtySession::Exit exit = run.WaitForExit(10s);
            EXPECT_FALSE(exit.timed_out) << what;
            EXPECT_EQ(exit.exit_code, way.exit_code) << what;
            EXPECT_EQ(exit.signal, way.exit_signal) << what;
        }
    }
    stopped.Continue();
}

}  // namespace
