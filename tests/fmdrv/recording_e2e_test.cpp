// The player records what the chip played to KORVANE_AUDIO=wav:PATH: the
// recording is the same at any clock speed, and is what pull mode renders.
// It has its final name only once complete, is its player's alone, and goes
// only to a regular file or a new name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver_fixture.h"
#include "pty_session.h"
#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace fmdrv_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

uint32_t Le32(std::string_view bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The body of a WAV file's chunk `id` (as far as the file holds it), or empty.
std::string_view Chunk(std::string_view wav, std::string_view id) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = Le32(wav, at + 4);
        if (wav.substr(at, 4) == id) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// The samples of a 16-bit mono WAV file's data chunk.
std::vector<int16_t> WavSamples(std::string_view wav) {
    const std::string_view data = Chunk(wav, "data");
    std::vector<int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// A WAV file whose sizes say what it holds: the file of one writer.
bool WholeWav(std::string_view wav) {
    const std::string_view data = Chunk(wav, "data");
    return wav.size() > 12 && wav.substr(0, 4) == "RIFF" && Le32(wav, 4) == wav.size() - 8 && !data.empty() &&
           data.data() + data.size() == wav.data() + wav.size();
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Holds(const fs::path& path, uintmax_t bytes) {
    std::error_code ec;
    return fs::file_size(path, ec) >= bytes && !ec;
}

constexpr const char* kShortScore =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "seq 0 0 : C4/36 E4 G4\n";

ProcessResult Record(const TempDir& dir, const std::string& song, const std::string& wav, const char* speed = "8") {
    return RunProcess({
        .program = PROGRAM_KORVANE,
        .args = {song},
        .env = {{"KORVANE_AUDIO", "wav:" + wav}, {"KORVANE_SPEED", speed}},
        .cwd = dir.path().string(),
    });
}

using PlayerRecording = Driver;

TEST_F(PlayerRecording, IsTheSameAtAnySpeedAndIsWhatPullModeRenders) {
    TempDir dir;
    const std::vector<uint8_t> song = CompiledSong(ReadFile(std::string(KORVANE_EXAMPLES_DIR) + "/ode-to-joy.score"));
    dir.Write("ode.cmf", song);
    std::vector<std::string> wavs;
    for (const char* speed : {"40", "400"}) {
        const std::string wav = (dir.path() / (std::string("ode-") + speed + ".wav")).string();
        const ProcessResult r = Record(dir, "ode.cmf", wav, speed);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        wavs.push_back(ReadFile(wav));
    }
    ASSERT_FALSE(wavs[0].empty());
    EXPECT_TRUE(wavs[0] == wavs[1]);
    // Begun as RF64, whose sizes count past 4 GiB: under that it stays a
    // plain WAV in its extensible form.
    EXPECT_EQ(Chunk(wavs[0], "fmt ").substr(0, 2), "\xFE\xFF");
    EXPECT_TRUE(WholeWav(wavs[0]));

    Boot();
    ASSERT_EQ(Start(Load(song)), 0);
    EXPECT_TRUE(WavSamples(wavs[0]) == Recording());
}

// A player that cannot clean up leaves its unfinished recording as
// NAME.part, never a file under the final name.
TEST_F(PlayerRecording, APlayerKilledLeavesNothingUnderTheFinalName) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    const fs::path wav = dir.path() / "long.wav";
    ProcessSpec launch{.program = PROGRAM_KORVANE, .args = {"long.cmf"}};
    launch.env = {{"KORVANE_AUDIO", "wav:long.wav"}};
    launch.cwd = dir.path().string();
    launch.signal = SIGKILL;
    // Once samples are on the disk, under whichever name.
    launch.signal_when = [&] { return Holds(wav.string() + ".part", 4096) || Holds(wav, 4096); };
    const ProcessResult run = RunProcess(launch);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_TRUE(fs::exists(wav.string() + ".part"));
}

// Two players given one path each write a whole recording of their own:
// while the first still plays, the second's is complete under the name;
// once the first ends, its own is, and no unfinished file is left.
TEST_F(PlayerRecording, TwoPlayersGivenOnePathNeverShareAFile) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    WriteSong(dir, "short.cmf", kShortScore);
    ASSERT_EQ(Record(dir, "short.cmf", "alone.wav").exit_code, 0);
    const std::string alone = ReadFile(dir.path() / "alone.wav");
    ASSERT_TRUE(WholeWav(alone));

    const fs::path wav = dir.path() / "both.wav";
    korvane_test::PtySession first({.program = PROGRAM_KORVANE,
                                    .args = {"long.cmf"},
                                    .env = {{"KORVANE_AUDIO", "wav:both.wav"}},
                                    .cwd = dir.path().string()});
    ASSERT_TRUE(
        first.WaitFor([&](const auto&) { return Holds(wav.string() + ".part", 4096) || Holds(wav, 4096); }, 60s));
    const ProcessResult second = Record(dir, "short.cmf", "both.wav");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(ReadFile(wav) == alone) << "the second recording is not whole and its own";

    first.Send("\x1b");
    EXPECT_EQ(first.WaitForExit(60s).exit_code, 0);
    const std::string last = ReadFile(wav);
    EXPECT_TRUE(WholeWav(last));
    EXPECT_FALSE(last == alone);
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"alone.wav", "both.wav", "long.cmf", "short.cmf"}));
}

// Standard output, a terminal, a device, a FIFO, a folder or a link would
// take binary bytes, hold the run up or lose their name: each is refused
// with its line after the run, and the music plays in silence.
TEST_F(PlayerRecording, GoesOnlyToARegularFileOrANewName) {
    TempDir dir;
    WriteSong(dir, "short.cmf", kShortScore);
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "folder");
    dir.Write("kept.wav", {'k', 'e', 'p', 't'});
    fs::create_symlink("kept.wav", dir.path() / "link.wav");
    const std::string kNotAFile =
        " (only a regular file or a new name takes a recording); the music played in silence.\n";
    const struct {
        std::string path, line;
    } cases[] = {
        {"-",
         "FM driver: cannot record to - (a recording goes to a file, not to standard output); the music played "
         "in silence.\n"},
        {"/dev/stdout", "FM driver: cannot record to /dev/stdout" + kNotAFile},
        {"/dev/stderr", "FM driver: cannot record to /dev/stderr" + kNotAFile},
        {"/dev/tty", "FM driver: cannot record to /dev/tty" + kNotAFile},
        {"/dev/null", "FM driver: cannot record to /dev/null" + kNotAFile},
        {"fifo", "FM driver: cannot record to fifo" + kNotAFile},
        {"folder", "FM driver: cannot record to folder" + kNotAFile},
        {"link.wav", "FM driver: cannot record to link.wav" + kNotAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ProcessResult run = Record(dir, "short.cmf", c.path);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out.rfind("Hope the rest of your ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, c.line);
    }
    EXPECT_EQ(ReadFile(dir.path() / "kept.wav"), "kept");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"fifo", "folder", "kept.wav", "link.wav", "short.cmf"}));
}

// With no music at all (no song named, none found, none that loads), the
// line says why nothing was recorded and claims no music played.
TEST_F(PlayerRecording, ARefusedRecordingOfNoMusicSaysNoneWasPlayed) {
    TempDir dir;
    dir.Write("text.cmf", {'h', 'i'});
    for (const std::vector<std::string>& songs : {std::vector<std::string>{}, {"missing.cmf"}, {"text.cmf"}}) {
        SCOPED_TRACE(songs.empty() ? "no song" : songs.front());
        const ProcessResult run = RunProcess({.program = PROGRAM_KORVANE,
                                              .args = songs,
                                              .env = {{"KORVANE_AUDIO", "wav:/dev/stdout"}},
                                              .cwd = dir.path().string()});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err,
                  "FM driver: cannot record to /dev/stdout (only a regular file or a new name takes a recording).\n");
    }
}

// The recording is a module of its own: a player copied away from the
// lib/korvane beside it records nothing, and says why in the loader's words.
TEST_F(PlayerRecording, WithoutItsModuleTheRecordingIsRefusedWithTheLoadersReason) {
    TempDir dir, away;
    WriteSong(dir, "song.cmf", "ticks-per-second 96\n" + std::string(kOrgan) + "note 0 0 C4 24\n");
    const std::filesystem::path copied = away.path() / "korvane";
    std::filesystem::copy_file(PROGRAM_KORVANE, copied);
    const ProcessResult run = RunProcess({.program = copied.string(),
                                          .args = {"song.cmf"},
                                          .env = {{"KORVANE_AUDIO", "wav:song.wav"}, {"KORVANE_SPEED", "8"}},
                                          .cwd = dir.path().string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              "FM driver: cannot record to song.wav (its module did not load: " +
                  (away.path() / ".." / "lib" / "korvane" / "korvane-recording.so").string() +
                  ": cannot open shared object file: No such file or directory); the music played in silence.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "song.wav"));
}

}  // namespace
}  // namespace fmdrv_test
