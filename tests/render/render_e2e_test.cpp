// korvane-render run as a user runs it, its standard streams on pipes: the
// files it writes, read back through libsndfile, its lines and exit codes.
#include <FLAC/metadata.h>
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chip_music_layout.h"
#include "needed_libraries.h"
#include "other_user.h"
#include "platform/opl/opl.h"
#include "played_back.h"
#include "process_tree.h"
#include "pty_session.h"
#include "read_file.h"
#include "run_process.h"
#include "sound_file.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

namespace fs = std::filesystem;

// The names of the chip cores, each test looping over them renders with every one.
std::vector<std::string> Cores() {
    std::vector<std::string> names;
    for (const platform::OplCore& core : platform::OplCores()) names.emplace_back(core.name);
    return names;
}

// "a or b", in the order the option's fault lists them.
std::string CoreChoices() {
    std::vector<std::string> names = Cores();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " or ") + name;
    return text;
}

constexpr int kChipRate = 49716;

// About two seconds: a melody, a chord, and rhythm-mode drums.
const char* const kSong =
    "ticks-per-second 96\n"
    "title \"Test Tune\"\n"
    "composer \"The Tests\"\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "instrument flute mod.mult=2 mod.tl=30 mod.ar=6 mod.dr=1 mod.sl=2 mod.rr=6 mod.sustain=1 "
    "car.mult=1 car.tl=0 car.ar=6 car.dr=1 car.sl=1 car.rr=6 car.sustain=1 feedback=2\n"
    "rhythm 0 on\n"
    "program 0 1 flute\n"
    "seq 0 0 vel=100 gap=4 : C4/24 E4 G4 C5/48 C4+E4+G4/48\n"
    "seq 0 1 : G3/96 C3/96\n"
    "seq 0 bd times=4 : C3/12 r/36\n"
    "seq 24 hh times=4 : C5/6 r/42\n";

// Four seconds of a bass line under rhythm-mode drums: the DOSBox core's
// samples here change with where its stream is cut into blocks.
const char* const kDrumsAndBass =
    "ticks-per-second 96\n"
    "instrument kick mod.tl=12 mod.ar=15 mod.dr=8 mod.sl=15 mod.rr=8 car.ar=15 car.dr=6 car.sl=15 car.rr=7 "
    "feedback=5\n"
    "instrument snare mod.mult=1 mod.tl=2 mod.ar=15 mod.dr=7 mod.sl=15 mod.rr=7 "
    "car.mult=1 car.tl=2 car.ar=15 car.dr=7 car.sl=15 car.rr=7\n"
    "instrument hihat mod.mult=1 mod.tl=6 mod.ar=15 mod.dr=9 mod.sl=15 mod.rr=9 "
    "car.mult=1 car.tl=6 car.ar=15 car.dr=9 car.sl=15 car.rr=9\n"
    "instrument bass mod.mult=1 mod.tl=20 mod.ar=15 mod.dr=5 mod.sl=7 mod.rr=7 "
    "car.mult=1 car.ar=15 car.dr=3 car.sl=3 car.rr=7 car.sustain=1 feedback=5\n"
    "rhythm 0 on\n"
    "program 0 3 bass\n"
    "program 0 bd kick\n"
    "program 0 sd snare\n"
    "program 0 hh hihat\n"
    "seq 0 3 vel=110 gap=10 times=2 : C3/48 G2 C3 G2\n"
    "seq 0 bd vel=120 times=4 : C3/12 r/84\n"
    "seq 48 sd vel=100 times=4 : C5/12 r/84\n"
    "seq 0 hh vel=70 times=16 : C5/6 r/18\n";

// A flute note held for twenty seconds.
const char* const kLongSong =
    "ticks-per-second 96\n"
    "instrument flute mod.mult=2 mod.tl=30 mod.ar=6 mod.dr=1 mod.sl=2 mod.rr=6 mod.sustain=1 "
    "car.mult=1 car.tl=0 car.ar=6 car.dr=1 car.sl=1 car.rr=6 car.sustain=1 feedback=2\n"
    "note 0 0 A4 1920\n";

struct RenderRun {
    ProcessResult process;
    std::vector<std::string> lines;
};

class RenderTool : public ::testing::Test {
protected:
    std::string Song(const std::string& name, const char* score = kSong) {
        WriteSong(dir_, name, score);
        return name;
    }
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

    // `signal` goes once `signal_when` holds.
    RenderRun Run(std::vector<std::string> args, int signal = 0, std::function<bool()> signal_when = {}) {
        ProcessSpec launch;
        launch.program = PROGRAM_KORVANE_RENDER;
        launch.args = std::move(args);
        launch.cwd = dir_.path().string();
        launch.signal = signal;
        launch.signal_when = std::move(signal_when);
        RenderRun run;
        run.process = RunProcess(launch);
        std::istringstream out(run.process.out);
        for (std::string line; std::getline(out, line);) run.lines.push_back(line);
        return run;
    }

    // What the player records of `song` with KORVANE_AUDIO=wav:.
    SoundFile PlayerRecording(const std::string& song, const std::string& core) {
        ProcessSpec launch;
        launch.program = PROGRAM_KORVANE;
        launch.args = {song};
        launch.cwd = dir_.path().string();
        const std::string wav = Path("player-" + song + "-" + core + ".wav");
        launch.env = {{"KORVANE_AUDIO", "wav:" + wav}, {"KORVANE_SPEED", "8"}, {"KORVANE_OPL", core}};
        const ProcessResult player = RunProcess(launch);
        EXPECT_EQ(player.exit_code, 0) << player.err;
        return ReadSoundFile(wav);
    }

    TempDir dir_;
};

TEST_F(RenderTool, WritesTheSamplesThePlayerRecordsWithEitherCore) {
    Song("tune.cmf");
    Song("drums.cmf", kDrumsAndBass);
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        for (const char* left : {"long.wav.part", "also.wav.part"}) fs::remove(Path(left));
        const RenderRun run = Run({"--opl", core, "tune.cmf", "drums.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        EXPECT_EQ(run.process.err, "");  // no bar on a pipe
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0], "tune.cmf: title \"Test Tune\", composer \"The Tests\", 0:03, written to tune.wav");
        EXPECT_EQ(run.lines[1], "drums.cmf: 0:05, written to drums.wav");
        for (const std::string song : {"tune", "drums"}) {
            SCOPED_TRACE(song);
            const SoundFile player = PlayerRecording(song + ".cmf", core);
            const SoundFile rendered = ReadSoundFile(Path(song + ".wav"));
            EXPECT_EQ(rendered.rate, kChipRate);
            EXPECT_EQ(rendered.channels, 1);
            EXPECT_EQ(rendered.major_format, SF_FORMAT_WAV);
            ASSERT_GT(player.samples.size(), size_t(kChipRate));
            const auto differ = std::mismatch(rendered.samples.begin(), rendered.samples.end(), player.samples.begin(),
                                              player.samples.end());
            EXPECT_TRUE(rendered.samples == player.samples)
                << rendered.samples.size() << " samples rendered, " << player.samples.size()
                << " recorded, the first difference at sample " << differ.first - rendered.samples.begin();
        }
    }
}

// The default core is our own, and it plays exactly what Nuked OPL3 plays:
// the demo songs and the tests' own, sample for sample.
TEST_F(RenderTool, TheDefaultCoreWritesWhatNukedPlays) {
    EXPECT_EQ(platform::DefaultOplCore().name, "ym3812");
    std::vector<std::string> songs = {Song("tune.cmf"), Song("drums.cmf", kDrumsAndBass), Song("long.cmf", kLongSong)};
    for (const char* demo : {"frere-jacques", "greensleeves", "ode-to-joy"}) {
        fs::copy_file(fs::path(KORVANE_EXAMPLES_DIR) / (std::string(demo) + ".cmf"), Path(std::string(demo) + ".cmf"));
        songs.push_back(std::string(demo) + ".cmf");
    }
    fs::create_directory(Path("nuked"));
    std::vector<std::string> ours = {"--max-seconds", "60"},
                             nuked = {"--max-seconds", "60", "--opl", "nuked", "--out", "nuked"};
    ours.insert(ours.end(), songs.begin(), songs.end());
    nuked.insert(nuked.end(), songs.begin(), songs.end());
    ASSERT_EQ(Run(ours).process.exit_code, 0);
    ASSERT_EQ(Run(nuked).process.exit_code, 0);
    for (const std::string& song : songs) {
        const std::string wav = fs::path(song).replace_extension(".wav").string();
        const SoundFile a = ReadSoundFile(Path(wav)), b = ReadSoundFile(Path("nuked/" + wav));
        ASSERT_GT(a.samples.size(), size_t(kChipRate)) << song;
        const auto differ = std::mismatch(a.samples.begin(), a.samples.end(), b.samples.begin(), b.samples.end());
        EXPECT_TRUE(a.samples == b.samples)
            << song << ": the first difference at sample " << differ.first - a.samples.begin();
    }
}

// A render never opens a sound device, so it starts without loading SDL and
// the desktop's sound and window libraries behind it.
TEST(RenderToolProgram, LinksNoSoundDeviceLibrary) {
    const std::vector<std::string> needed = NeededLibraries(PROGRAM_KORVANE_RENDER);
    EXPECT_NE(std::find_if(needed.begin(), needed.end(),
                           [](const std::string& name) { return name.starts_with("libsndfile"); }),
              needed.end());
    for (const std::string& name : needed) EXPECT_FALSE(name.starts_with("libSDL")) << name;
}

// Songs rendered side by side (with the DOSBox core, whose state the
// library shares within a process, each in a worker process) sound as they
// do one at a time, and each with the core asked for.
TEST_F(RenderTool, ManySongsAtOnceSoundAsOneAtATimeWithEitherCore) {
    const std::vector<std::string> songs = {Song("a.cmf"), Song("b.cmf", kLongSong), Song("c.cmf"),
                                            Song("d.cmf", kDrumsAndBass)};
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        for (const std::string jobs : {"1", "4"}) {
            fs::create_directory(Path(core + jobs));
            std::vector<std::string> args = {"--opl", core, "--jobs", jobs, "--max-seconds", "4", "--out", core + jobs};
            args.insert(args.end(), songs.begin(), songs.end());
            const RenderRun run = Run(args);
            EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
            EXPECT_EQ(run.lines.size(), 4u);
        }
    }
    // That each is the core asked for, the player's recordings hold
    // (WritesTheSamplesThePlayerRecordsWithEitherCore): two cores may well
    // sound alike, as an exact one sounds as the chip it follows.
    for (const std::string song : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(song);
        for (const std::string& core : Cores()) {
            const SoundFile alone = ReadSoundFile(Path(core + "1/" + song + ".wav"));
            EXPECT_FALSE(alone.samples.empty()) << core;
            EXPECT_TRUE(ReadSoundFile(Path(core + "4/" + song + ".wav")).samples == alone.samples) << core;
        }
    }
}

TEST_F(RenderTool, CutsASongStillPlayingAtTheLimitWithAFade) {
    Song("long.cmf", kLongSong);
    fs::create_directory(Path("full"));
    ASSERT_EQ(Run({"--max-seconds", "6", "--out", "full", "long.cmf"}).process.exit_code, 0);
    const RenderRun run = Run({"--max-seconds", "3", "long.cmf"});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines,
              std::vector<std::string>{"long.cmf: 0:03, cut at the time limit with a fade, written to long.wav"});

    const SoundFile cut = ReadSoundFile(Path("long.wav"));
    const SoundFile full = ReadSoundFile(Path("full/long.wav"));
    ASSERT_EQ(cut.samples.size(), size_t(3 * kChipRate));
    // Up to the fade (the second half of a cut this short) nothing changes;
    // in it the level falls steadily to silence.
    const size_t fade = cut.samples.size() / 2;
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.begin() + fade, full.samples.begin()));
    auto peak = [&](size_t from, size_t count) {
        int p = 0;
        for (size_t i = from; i < from + count; ++i) p = std::max(p, std::abs(int(cut.samples[i])));
        return p;
    };
    const size_t tenth = fade / 10;
    EXPECT_GT(peak(fade - tenth, tenth), 1000);
    EXPECT_LT(peak(fade + 5 * tenth, tenth), peak(fade, tenth) * 6 / 10);
    EXPECT_LT(peak(cut.samples.size() - 100, 100), 100);
    for (size_t i = fade; i < cut.samples.size(); ++i) {
        ASSERT_LE(std::abs(int(cut.samples[i])), std::abs(int(full.samples[i]))) << i;
    }
}

// The song's music is over after a second and a half, its last notes ring
// out for a second more: a limit between the two still cuts and fades the
// file, and the line says so.
TEST_F(RenderTool, ALimitInsideTheLastNotesRingingOutCutsThemToo) {
    Song("tail.cmf",
         "instrument flute mod.mult=2 mod.tl=30 mod.ar=6 mod.dr=1 mod.sl=2 mod.rr=6 mod.sustain=1 "
         "car.mult=1 car.tl=0 car.ar=6 car.dr=1 car.sl=1 car.rr=6 car.sustain=1 feedback=2\n"
         "note 0 0 A4 144\n");
    const std::pair<std::string, std::string> cases[] = {
        {"2", "tail.cmf: 0:02, cut at the time limit with a fade, written to tail.wav"},
        {"3", "tail.cmf: 0:02, written to tail.wav"},
    };
    for (const auto& [limit, line] : cases) {
        const RenderRun run = Run({"--max-seconds", limit, "tail.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        EXPECT_EQ(run.lines, std::vector<std::string>{line});
    }
}

TEST_F(RenderTool, RendersTheGoodSongsAndReportsEachBadOne) {
    Song("a.cmf");
    Song("short.cmf", "override ticks-per-second 5\nnote 0 0 C4 10\n");
    dir_.Write("text.cmf", {'h', 'e', 'l', 'l', 'o'});
    Song("b.cmf");
    Song("same.wav");
    const RenderRun run = Run({"a.cmf", "short.cmf", "missing.cmf", "text.cmf", "b.cmf", "same.wav", "a.cmf"});
    EXPECT_EQ(run.process.exit_code, 1);
    const std::string good = ": title \"Test Tune\", composer \"The Tests\", 0:03, written to ";
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "a.cmf" + good + "a.wav",
                             "short.cmf: failed: clock rate under 19 ticks a second",
                             "missing.cmf: failed: open error: file not found",
                             "text.cmf: failed: no CTMF signature",
                             "b.cmf" + good + "b.wav",
                             "same.wav: failed: its output would replace the song itself",
                             "a.cmf: failed: same output file as a.cmf",
                         }));
    EXPECT_TRUE(fs::exists(Path("a.wav")));
    EXPECT_TRUE(fs::exists(Path("b.wav")));
    EXPECT_FALSE(fs::exists(Path("short.wav")));
    EXPECT_FALSE(fs::exists(Path("text.wav")));
    EXPECT_EQ(ReadSoundFile(Path("same.wav")).opened, false);  // still the song, untouched
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// A name DOS refuses as it stands reaches DOS as its file's alias
// (hostile_names_e2e_test.cpp); one that names no file stands as it is, and
// the line says what DOS refuses in it.
TEST_F(RenderTool, SaysWhatDosRefusesInANameOfNoFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"tab\t.cmf", "tab?.cmf: failed: open error: DOS does not allow a tab in a file name"},
        {"new\nline.cmf", "new?line.cmf: failed: open error: DOS does not allow a newline in a file name"},
        {"star*.cmf", "star*.cmf: failed: open error: DOS does not allow a '*' in a file name"},
        {"what?.cmf", "what?.cmf: failed: open error: DOS does not allow a '?' in a file name"},
        {"esc\x1b.cmf", "esc?.cmf: failed: open error: DOS does not allow the control character 1Bh in a file name"},
    };
    for (const auto& [name, line] : cases) {
        const RenderRun run = Run({name});
        EXPECT_EQ(run.process.exit_code, 1) << line;
        EXPECT_EQ(run.process.out, line + "\n");
    }
}

// The system allows names of 255 bytes and paths of 4 KB: songs whose
// files take names that long (too long to add ".part" to), and a folder
// path over the kilobyte libsndfile opens itself, are written.
TEST_F(RenderTool, WritesTheLongestNamesAndPathsTheSystemAllows) {
    std::string folder = "out";
    for (int i = 0; i < 6; ++i) folder += "/" + std::string(200, char('a' + i));
    fs::create_directories(Path(folder));
    ASSERT_GT(Path(folder).size(), 1200u);
    for (const size_t length : {251, 255}) {
        const std::string stem(length - 4, 'n');
        Song(stem + ".cmf");
        for (const std::string& out : {std::string(), Path(folder)}) {
            std::vector<std::string> args = {stem + ".cmf"};
            if (!out.empty()) args = {"--out", out, stem + ".cmf"};
            const RenderRun run = Run(args);
            EXPECT_EQ(run.process.exit_code, 0) << length << " " << run.process.out;
            EXPECT_FALSE(ReadSoundFile((out.empty() ? Path("") : out + "/") + stem + ".wav").samples.empty()) << length;
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// A small file system of its own, in a mount namespace of its own: what
// korvane-render reports on it and what it leaves there. Skips when this
// machine lets no one mount one.
struct FullDiskRun {
    bool mounted = false;
    std::vector<std::string> lines;  // korvane-render's
    std::string exit_line;           // "exit N"
    std::vector<std::string> left;   // the file system's files afterwards
};

FullDiskRun RenderOnASmallDisk(const std::string& dir, const std::string& size, bool fill_first,
                               const std::vector<std::string>& songs) {
    const std::string unshare = "/usr/bin/unshare";
    FullDiskRun result;
    if (!fs::exists(unshare)) return result;
    const std::string disk = dir + "/disk";
    fs::create_directory(disk);
    // $1 the program, $2 the mount point, then the songs.
    const std::string script = std::string("mount -t tmpfs -o size=") + size + " none \"$2\" || exit 0\n" +
                               "echo mounted\n" + (fill_first ? "cat /dev/zero > \"$2/fill\" 2>/dev/null\n" : "") +
                               "program=$1; disk=$2; shift 2\n"
                               "\"$program\" --jobs 1 --out \"$disk\" \"$@\"; echo \"exit $?\"\n"
                               "ls -A \"$disk\"\n";
    ProcessSpec launch{.program = unshare,
                       .args = {"-rm", "/bin/sh", "-c", script, "sh", PROGRAM_KORVANE_RENDER, disk}};
    launch.args.insert(launch.args.end(), songs.begin(), songs.end());
    launch.cwd = dir;
    const ProcessResult run = RunProcess(launch);
    std::istringstream out(run.out);
    std::string line;
    if (!std::getline(out, line) || line != "mounted") return result;
    result.mounted = true;
    while (std::getline(out, line) && !line.starts_with("exit ")) result.lines.push_back(line);
    result.exit_line = line;
    while (std::getline(out, line)) result.left.push_back(line);
    return result;
}

// A song that does not fit fails, closes its file and takes it away, so the
// space is there for the next; on a disk full from the start nothing can
// be begun and nothing stays behind.
TEST_F(RenderTool, AFullDiskFailsTheSongsThatDoNotFitAndLeavesNoFile) {
    Song("long.cmf", kLongSong);            // 2 MB of sound
    Song("short.cmf", "note 0 0 C4 48\n");  // 150 KB
    Song("also.cmf", "note 0 0 C4 48\n");
    const FullDiskRun fills =
        RenderOnASmallDisk(dir_.path().string(), "640k", false, {"long.cmf", "short.cmf", "long.cmf", "also.cmf"});
    if (!fills.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    ASSERT_EQ(fills.lines.size(), 4u);
    EXPECT_TRUE(fills.lines[0].starts_with("long.cmf: failed: cannot write ")) << fills.lines[0];
    EXPECT_EQ(fills.lines[1], "short.cmf: 0:01, written to " + Path("disk/short.wav"));
    EXPECT_EQ(fills.lines[2], "long.cmf: failed: same output file as long.cmf");
    EXPECT_EQ(fills.lines[3], "also.cmf: 0:01, written to " + Path("disk/also.wav"));
    EXPECT_EQ(fills.exit_line, "exit 1");
    EXPECT_EQ(fills.left, (std::vector<std::string>{"also.wav", "short.wav"}));

    // A file begun on a full disk fails at its first write: a sound file (of
    // either writer) or a register stream's.
    for (const std::string format : {"wav", "flac", "vgm"}) {
        SCOPED_TRACE(format);
        const FullDiskRun full =
            RenderOnASmallDisk(dir_.path().string(), "640k", true, {"--format", format, "short.cmf", "also.cmf"});
        ASSERT_TRUE(full.mounted);
        ASSERT_EQ(full.lines.size(), 2u);
        EXPECT_TRUE(full.lines[0].starts_with("short.cmf: failed: cannot write ")) << full.lines[0];
        EXPECT_TRUE(full.lines[1].starts_with("also.cmf: failed: cannot write ")) << full.lines[1];
        EXPECT_EQ(full.exit_line, "exit 1");
        EXPECT_EQ(full.left, std::vector<std::string>{"fill"});
    }
}

TEST_F(RenderTool, QuietReportsOnlyTheSongsThatFailedOrWereCut) {
    Song("a.cmf");
    Song("long.cmf", kLongSong);
    dir_.Write("text.cmf", {'h', 'i'});
    const RenderRun run = Run({"--quiet", "--max-seconds", "4", "a.cmf", "long.cmf", "text.cmf"});
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"long.cmf: 0:04, cut at the time limit with a fade, written to long.wav",
                                        "text.cmf: failed: no CTMF signature"}));
    EXPECT_TRUE(fs::exists(Path("a.wav")));
}

// "M:SS" of a length in chip samples, as a song's line gives it.
std::string ClockOf(uint64_t samples) {
    const uint64_t seconds = (samples + kChipRate / 2) / kChipRate;
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

// The song played N times through is started again the moment a pass ends
// (once the driver's block in which it ended is over): each pass adds the
// length of the first, on the block grid, and until the next start the
// file is the one of a pass fewer. A fade, a gain and the time limit shape
// that file: its length, its level sample by sample, its line (with
// --quiet, only when some sample clipped).
TEST_F(RenderTool, LoopsFadesAndGainShapeTheFile) {
    Song("tune.cmf");
    const std::string tags = "tune.cmf: title \"Test Tune\", composer \"The Tests\", ";
    std::map<unsigned, std::vector<int16_t>> passes;  // the song rendered with --loops N
    uint64_t pass = 0;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::string out = "loops" + std::to_string(n);
        fs::create_directory(Path(out));
        const RenderRun run = Run({"--loops", std::to_string(n), "--out", out, "tune.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        passes[n] = ReadSoundFile(Path(out + "/tune.wav")).samples;
        // The music of the first, without the second its last notes ring out.
        if (n == 1) pass = (passes[1].size() - kChipRate + 511) / 512 * 512;
        ASSERT_EQ(passes[n].size(), passes[1].size() + (n - 1) * pass);
        EXPECT_EQ(run.lines,
                  std::vector<std::string>{tags + ClockOf(passes[n].size()) + ", written to " + out + "/tune.wav"});
        if (n > 1) {
            const auto before = passes[n - 1].begin() + std::ptrdiff_t((n - 1) * pass);
            EXPECT_TRUE(std::equal(passes[n - 1].begin(), before, passes[n].begin()));
        }
    }
    ASSERT_GT(pass, uint64_t(kChipRate));  // the song is over a second long
    const std::vector<int16_t>& once = passes[1];

    const auto fade = [](uint64_t start, uint64_t length) {
        return [=](uint64_t i) { return i < start ? 1.0 : std::max(0.0, double(start + length - i) / double(length)); };
    };
    const auto gain = [](double db) { return [=](uint64_t) { return std::pow(10.0, db / 20); }; };
    struct Case {
        std::vector<std::string> options;
        unsigned passes;  // the file it is, but for its level
        uint64_t samples;
        std::function<double(uint64_t i)> level;
        std::string line;  // between the tags and the samples clipped
    };
    const std::vector<Case> cases = {
        // The pass after the last fades, and its end is the file's.
        {{"--fade", "1"}, 2, pass + kChipRate, fade(pass, kChipRate), ClockOf(pass + kChipRate)},
        {{"--loops", "2", "--fade", "0.5"},
         3,
         2 * pass + kChipRate / 2,
         fade(2 * pass, kChipRate / 2),
         ClockOf(2 * pass + kChipRate / 2)},
        {{"--gain", "-6"}, 1, once.size(), gain(-6), ClockOf(once.size())},
        {{"--gain", "3", "--quiet"}, 1, once.size(), gain(3), ClockOf(once.size())},
        {{"--gain", "40", "--quiet"}, 1, once.size(), gain(40), ClockOf(once.size())},
        // The limit bounds the whole file, passes and fade alike.
        {{"--loops", "100", "--fade", "10", "--max-seconds", "6"},
         4,
         6 * kChipRate,
         fade(4 * kChipRate, 2 * kChipRate),
         "0:06, cut at the time limit with a fade"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& option : c.options) shown += option + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.options;
        args.push_back("tune.cmf");
        const RenderRun run = Run(args);
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        const std::vector<int16_t> shaped = ReadSoundFile(Path("tune.wav")).samples;
        const std::vector<int16_t>& plain = passes[c.passes];
        ASSERT_EQ(shaped.size(), c.samples);
        ASSERT_LE(shaped.size(), plain.size());
        uint64_t clipped = 0;
        for (uint64_t i = 0; i < shaped.size(); ++i) {
            const double level = std::round(plain[i] * c.level(i));
            clipped += std::abs(level) > 32767;
            ASSERT_LE(std::abs(shaped[i] - std::clamp(level, -32768.0, 32767.0)), 1.0) << "sample " << i;
        }
        const bool quiet = std::count(c.options.begin(), c.options.end(), "--quiet") > 0;
        const std::string said = clipped == 0 ? "" : ", " + std::to_string(clipped) + " samples clipped";
        EXPECT_EQ(run.lines, quiet && clipped == 0
                                 ? std::vector<std::string>{}
                                 : std::vector<std::string>{tags + c.line + said + ", written to tune.wav"});
        if (c.level(c.samples - 1) < 1e-3) {
            EXPECT_EQ(shaped.back(), 0);  // silent at the end
        }
    }
    // A worker's count reaches the line too.
    const RenderRun worker = Run({"--opl", "dosbox", "--gain", "40", "tune.cmf"});
    ASSERT_EQ(worker.lines.size(), 1u);
    EXPECT_NE(worker.lines[0].find(" samples clipped, written to tune.wav"), std::string::npos) << worker.lines[0];
}

TEST_F(RenderTool, ABreakTakesTheUnfinishedFilesAwayWithEitherCore) {
    Song("long.cmf", kEndlessScore);
    Song("also.cmf", kEndlessScore);
    Song("later.cmf", kEndlessScore);
    // A day of sound each, the longest a song may run: far from done when
    // the break comes, as soon as both files are begun.
    const auto both_begun = [this] { return fs::exists(Path("long.wav.part")) && fs::exists(Path("also.wav.part")); };
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        const RenderRun run =
            Run({"--opl", core, "--max-seconds", "86400", "--jobs", "2", "long.cmf", "also.cmf", "later.cmf"}, SIGINT,
                both_begun);
        EXPECT_EQ(run.process.signal, SIGINT);
        EXPECT_EQ(run.lines, std::vector<std::string>{});
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_EQ(entry.path().extension(), ".cmf") << entry.path();
        }
    }
}

// Every signal that ends a process by default, not only a break, takes the
// unfinished files away before the process ends as the signal asks.
TEST_F(RenderTool, EverySignalThatEndsTheRunTakesTheUnfinishedFilesAway) {
    Song("long.cmf", kEndlessScore);
    Song("also.cmf", kEndlessScore);
    const auto both_begun = [this] { return fs::exists(Path("long.wav.part")) && fs::exists(Path("also.wav.part")); };
    for (const int signal : {SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        // Each run waits for files of its own.
        for (const char* left : {"long.wav.part", "also.wav.part"}) fs::remove(Path(left));
        const RenderRun run =
            Run({"--max-seconds", "86400", "--jobs", "2", "long.cmf", "also.cmf"}, signal, both_begun);
        EXPECT_EQ(run.process.signal, signal);
        EXPECT_EQ(run.lines, std::vector<std::string>{});
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
            EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
        }
    }
}

// `korvane-render ... | head -1`: once nobody reads the lines, the run
// ends as the pipe's signal ends it (by the status it gives where that
// signal is ignored), the unfinished files taken away.
TEST_F(RenderTool, AReaderGoneFromTheLinesEndsTheRunAsItsSignalDoes) {
    Song("a.cmf");
    Song("long.cmf", kEndlessScore);
    // Standard output is a pipe whose reader is gone before the run starts.
    const std::string unread =
        "mkfifo \"$1/lines\" && exec 3<>\"$1/lines\" 4>\"$1/lines\" && exec 3<&- && shift && exec \"$@\" >&4 4>&-";
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        fs::remove(Path("lines"));
        ProcessSpec launch{
            .program = "/bin/sh",
            .args = {"-c", (ignored ? "trap '' PIPE; " : "") + unread, "sh", dir_.path().string(),
                     PROGRAM_KORVANE_RENDER, "--max-seconds", "86400", "--jobs", "2", "a.cmf", "long.cmf"},
            .cwd = dir_.path().string()};
        const ProcessResult run = RunProcess(launch);
        if (ignored) {
            EXPECT_EQ(run.exit_code, 128 + SIGPIPE);
        } else {
            EXPECT_EQ(run.signal, SIGPIPE);
        }
        EXPECT_FALSE(fs::exists(Path("long.wav.part")));
        EXPECT_FALSE(fs::exists(Path("long.wav")));
    }
}

// The first process `parent` started: the worker of a run of one job. 0
// while there is none.
pid_t WorkerOf(pid_t parent) {
    const std::vector<pid_t> below = Descendants(parent);
    return below.empty() ? 0 : below.front();
}

// A DOSBox worker killed (as the OOM killer kills), crashed, or ended by a
// signal of its own fails its song alone: the line names the signal, no
// .part is left, and the run goes on with the next song in a fresh worker.
TEST_F(RenderTool, AWorkerEndedInTheMiddleOfASongFailsThatSongAlone) {
    Song("endless.cmf", kEndlessScore);
    Song("tune.cmf");
    const std::pair<int, std::string> cases[] = {
        {SIGKILL, "SIGKILL"}, {SIGABRT, "SIGABRT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGUSR1, "SIGUSR1"}};
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        ProcessSpec launch{
            .program = PROGRAM_KORVANE_RENDER,
            .args = {"--opl", "dosbox", "--jobs", "1", "--max-seconds", "86400", "endless.cmf", "tune.cmf"},
            .cwd = dir_.path().string()};
        launch.signal = signal;
        launch.signal_when = [this] { return fs::exists(Path("endless.wav.part")); };
        launch.signal_whom = WorkerOf;
        const ProcessResult run = RunProcess(launch);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(run.out, "endless.cmf: failed: the worker process ended by " + name +
                               "\ntune.cmf: title \"Test Tune\", composer \"The Tests\", 0:03, written to tune.wav\n");
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
            EXPECT_NE(entry.path().filename(), "endless.wav");
        }
        fs::remove(Path("tune.wav"));
    }
}

// The worker's option is the run's own, for the workers it starts: given
// from a shell, with or without a descriptor 3 (here on a song, which a
// worker writing there would replace, or a socket another process than its
// parent made), it refuses and touches nothing.
TEST_F(RenderTool, TheWorkersOptionIsRefusedToAnyoneButTheRun) {
    Song("victim.cmf");
    const std::string song = ReadFile(Path("victim.cmf"));
    // Made here, and handed on by the shell, whose child the worker is.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[0]);
    const std::string others_socket = "\"$0\" --worker 3<&" + std::to_string(ends[1]) + "; exit $?";
    for (const std::string& script : {std::string("exec \"$0\" --worker"),
                                      std::string("exec \"$0\" --worker victim.cmf 3<>victim.cmf"), others_socket}) {
        SCOPED_TRACE(script);
        const ProcessResult run = RunProcess(
            {.program = "/bin/sh", .args = {"-c", script, PROGRAM_KORVANE_RENDER}, .cwd = dir_.path().string()});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "korvane-render: --worker is only for the worker processes a run starts itself\n");
        EXPECT_EQ(run.out, "");
    }
    ::close(ends[1]);
    EXPECT_EQ(ReadFile(Path("victim.cmf")), song);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// Two runs rendering one song into one folder at once: the second, begun
// while the first (held stopped) has NAME.wav.part, writes a temporary file
// of its own. Both lines are true, and the file is the song, whole.
TEST_F(RenderTool, TwoRunsOfOneSongIntoOneFolderEachWriteAWholeFile) {
    Song("song.cmf", kEndlessScore);
    const std::string script =
        "\"$0\" --max-seconds 60 song.cmf > first.lines & first=$!\n"
        "until [ -e song.wav.part ]; do sleep 0.01; done\n"
        "kill -STOP $first\n"
        "\"$0\" --max-seconds 60 song.cmf > second.lines & second=$!\n"
        "until ls korvane-render-*.part > /dev/null 2>&1; do sleep 0.01; done\n"
        "kill -CONT $first\n"
        "wait $first; echo \"first $?\"; wait $second; echo \"second $?\"\n";
    const ProcessResult both =
        RunProcess({.program = "/bin/sh", .args = {"-c", script, PROGRAM_KORVANE_RENDER}, .cwd = dir_.path().string()});
    EXPECT_EQ(both.out, "first 0\nsecond 0\n") << both.err;
    const std::string line = "song.cmf: 1:00, cut at the time limit with a fade, written to song.wav\n";
    EXPECT_EQ(ReadFile(Path("first.lines")), line);
    EXPECT_EQ(ReadFile(Path("second.lines")), line);

    fs::create_directory(Path("alone"));
    ASSERT_EQ(Run({"--max-seconds", "60", "--out", "alone", "song.cmf"}).process.exit_code, 0);
    const SoundFile alone = ReadSoundFile(Path("alone/song.wav"));
    ASSERT_EQ(alone.samples.size(), size_t(60 * kChipRate));
    EXPECT_TRUE(ReadSoundFile(Path("song.wav")).samples == alone.samples);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// Threads and workers the system will not start (a user's limit on
// processes, as `ulimit -u` sets it, counts threads too) never end the
// run: it goes on with the one thread it has; without even one worker it
// ends with one line. No .part is left either way. Root is held to no such
// limit, so the run is made as a user of the test's own when the test runs
// as root; a plain user's is limited already.
TEST_F(RenderTool, ThreadsAndWorkersTheSystemWillNotStartLeaveTheRunToThoseThatDid) {
    Song("a.cmf");
    Song("b.cmf", kDrumsAndBass);
    std::vector<std::string> as_limited = {"/usr/bin/prlimit", "--nproc=1", PROGRAM_KORVANE_RENDER};
    std::optional<OtherUser> other;
    if (geteuid() == 0) {
        other.emplace(std::vector<std::string>{PROGRAM_KORVANE_RENDER}, std::vector<fs::path>{dir_.path()});
        if (!other->why_not().empty())
            GTEST_SKIP() << "root is held to no limit on processes, and " << other->why_not();
        as_limited.back() = other->Copy(PROGRAM_KORVANE_RENDER);
        const std::vector<std::string> command = other->Command();
        as_limited.insert(as_limited.begin(), command.begin(), command.end());
    }
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        ProcessSpec launch{.program = as_limited.front(), .cwd = dir_.path().string()};
        launch.args.assign(as_limited.begin() + 1, as_limited.end());
        launch.args.insert(launch.args.end(), {"--opl", core, "--jobs", "64", "a.cmf", "b.cmf"});
        // The leak check at the end of a sanitized run needs a thread of its own.
        launch.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        const ProcessResult run = RunProcess(launch);
        if (platform::FindOplCore(core)->once_per_process) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, "korvane-render: cannot start a worker: Resource temporarily unavailable\n");
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out,
                      "a.cmf: title \"Test Tune\", composer \"The Tests\", 0:03, written to a.wav\n"
                      "b.cmf: 0:05, written to b.wav\n");
            EXPECT_FALSE(ReadSoundFile(Path("b.wav")).samples.empty());
        }
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
        fs::remove(Path("a.wav"));
        fs::remove(Path("b.wav"));
    }
}

// Eight songs at once under a limit that one job at a time fits: those that
// failed for want of a descriptor or of memory beside the other jobs are
// rendered again with fewer, and every one is written, with each core (a
// worker's too: its parent holds a descriptor for each). The limit is set
// in the run's own process and holds root too.
class RenderUnderLimit : public RenderTool {
protected:
    void SetUp() override {
        for (int i = 1; i <= 8; ++i)
            songs_.push_back(Song("s" + std::to_string(i) + ".cmf", i % 2 ? kSong : kDrumsAndBass));
    }

    ProcessResult RenderUnder(const std::string& limit, std::vector<std::string> args,
                              const std::vector<std::string>& songs) {
        ProcessSpec launch{.program = "/usr/bin/prlimit", .cwd = dir_.path().string()};
        launch.args = {limit, PROGRAM_KORVANE_RENDER};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        launch.args.insert(launch.args.end(), songs.begin(), songs.end());
        return RunProcess(launch);
    }

    // All eight written, and nothing left behind.
    void ExpectAllWritten(const ProcessResult& run, const std::string& extension) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::istringstream lines(run.out);
        size_t written = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.find(", written to s"), std::string::npos) << line;
            ++written;
        }
        EXPECT_EQ(written, songs_.size()) << run.out;
        for (const std::string& song : songs_) {
            const std::string file = fs::path(song).replace_extension(extension).string();
            EXPECT_TRUE(fs::exists(Path(file)) && fs::file_size(Path(file)) > 1000) << file;
            fs::remove(Path(file));
        }
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }

    std::vector<std::string> songs_;
};

// The sanitizer build: AddressSanitizer and UBSan.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

TEST_F(RenderUnderLimit, OfOpenFilesEverySongIsWritten) {
    if (kSanitized) {
        GTEST_SKIP() << "UBSan checks an object's type through a pipe of its own, which a process out of "
                        "descriptors cannot open: it takes every such check for a fault";
    }
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        ExpectAllWritten(RenderUnder("--nofile=16", {"--opl", core, "--jobs", "8"}, songs_), ".wav");
    }
}

TEST_F(RenderUnderLimit, OfAddressSpaceEverySongIsWritten) {
    if (kSanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory: a sanitized "
                        "program starts under no limit on it";
    }
    struct Case {
        std::vector<std::string> args;
        std::string extension;
    };
    std::vector<Case> cases;
    for (const std::string& core : Cores()) cases.push_back({{"--opl", core}, ".wav"});
    // The resampler, the FLAC encoder and the loudness measure take theirs too.
    cases.push_back({{"--format", "flac", "--rate", "44100", "--stereo"}, ".flac"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The least room, to a mebibyte, in which one job renders a song.
        uint64_t room_mib = 8;
        std::vector<std::string> one_job = c.args;
        one_job.insert(one_job.end(), {"--jobs", "1"});
        for (; room_mib < 512; ++room_mib) {
            if (RenderUnder("--as=" + std::to_string(room_mib << 20), one_job, {"s2.cmf"}).exit_code == 0) break;
        }
        ASSERT_LT(room_mib, 512u);
        // Room for one job and a thread's stack of the system's default
        // size, where eight jobs do not fit.
        c.args.insert(c.args.end(), {"--jobs", "8"});
        ExpectAllWritten(RenderUnder("--as=" + std::to_string((room_mib + 8) << 20), c.args, songs_), c.extension);
    }
}

// A standard output the system refuses (a full disk, here /dev/full): the
// files are written all the same, the lost report is said once on
// standard error, and the run ends with status 1. So does the help.
TEST_F(RenderTool, AStandardOutputThatFailsEndsTheRunWithStatusOne) {
    Song("a.cmf");
    Song("b.cmf");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"a.cmf", "b.cmf"}, {"--help"}}) {
        SCOPED_TRACE(args.front());
        ProcessSpec launch{.program = "/bin/sh",
                           .args = {"-c", "exec \"$@\" > /dev/full", "sh", PROGRAM_KORVANE_RENDER},
                           .cwd = dir_.path().string()};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        const ProcessResult run = RunProcess(launch);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "korvane-render: cannot write to standard output: No space left on device\n");
    }
    EXPECT_FALSE(ReadSoundFile(Path("a.wav")).samples.empty());
    EXPECT_FALSE(ReadSoundFile(Path("b.wav")).samples.empty());
}

// A song that cannot be rendered has its one line, saying why, and nothing
// else reaches standard output: not the runtime's own report of a load
// stopped in the middle (a file of the kernel's, whose size cannot be taken).
TEST_F(RenderTool, EachSongThatCannotBeRenderedHasOneLineSayingWhy) {
    fs::create_directory(Path("folder.cmf"));
    Song("back\\slash.cmf");
    const RenderRun run = Run({"folder.cmf", "/proc/version", "back\\slash.cmf"});
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out,
              "folder.cmf: failed: open error: a directory, not a file\n"
              "/proc/version: failed: read error: the system gives no size for it\n"
              "back\\slash.cmf: title \"Test Tune\", composer \"The Tests\", 0:03, written to back\\slash.wav\n");
}

// On a terminal the bar is redrawn in place with carriage returns and
// blanks alone, which a dumb terminal takes as well, and it counts only the
// songs done: after a break, not those it interrupted.
TEST_F(RenderTool, TheProgressBarTakesNoEscapesAndCountsOnlyTheSongsDone) {
    Song("long.cmf", kEndlessScore);
    Song("also.cmf", kEndlessScore);
    korvane_test::PtySession run({.program = PROGRAM_KORVANE_RENDER,
                                  .args = {"--max-seconds", "86400", "--jobs", "2", "long.cmf", "also.cmf"},
                                  .env = {{"TERM", "dumb"}},
                                  .cwd = dir_.path().string()});
    ASSERT_TRUE(run.WaitForText("0/2 songs", std::chrono::seconds(30)));
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitForExit(std::chrono::seconds(30)).signal, SIGINT);
    EXPECT_EQ(run.output().find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output().find("1/2 songs"), std::string::npos);
    EXPECT_EQ(run.output().find("2/2 songs"), std::string::npos);
}

// Each says what is wrong, on standard error: the option it does not
// know, the value it cannot take and why.
TEST_F(RenderTool, BadUsageEndsWithStatusTwoAndRendersNothing) {
    Song("a.cmf");
    Song("-dash.cmf");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "FILE is required"},
        {{"--rate", "100", "a.cmf"}, "--rate: Value 100 not in range 8000 to 192000"},
        {{"--rate", "fast", "a.cmf"}, "--rate: fast is not a whole number"},
        {{"--jobs", "-3", "a.cmf"}, "--jobs: -3 is not a whole number"},
        {{"--format", "mp3", "a.cmf"}, "--format: mp3 is not dro or flac or vgm or vgz or wav"},
        {{"--opl", "ymf262", "a.cmf"}, "--opl: ymf262 is not " + CoreChoices()},
        {{"--jobs", "0", "a.cmf"}, "--jobs: Value 0 not in range 1 to 256"},
        {{"--max-seconds", "0", "a.cmf"}, "--max-seconds: Value 0 not in range 1 to 86400"},
        {{"--loops", "0", "a.cmf"}, "--loops: Value 0 not in range 1 to 10000"},
        {{"--fade", "-1", "a.cmf"}, "--fade: Value -1 not in range above 0 to 86400"},
        // No exponent, infinity or NaN, which a conversion takes.
        {{"--fade", "1e3", "a.cmf"}, "--fade: 1e3 is not a number of seconds"},
        {{"--gain", "abc", "a.cmf"}, "--gain: abc is not a number of decibels"},
        {{"--gain", "61", "a.cmf"}, "--gain: Value 61 not in range -60 to 60"},
        {{"--out", "no-such-dir", "a.cmf"}, "--out: Directory does not exist: no-such-dir"},
        {{"--loud", "a.cmf"}, "there is no option --loud"},
        {{"--loud"}, "there is no option --loud"},
        {{"-dash.cmf"},
         "there is no option -dash.cmf; to render the song -dash.cmf, give it as ./-dash.cmf or after --"},
        // The chip-music formats hold no sound to shape.
        {{"--format", "vgm", "--rate", "44100", "a.cmf"},
         "--rate does not apply to --format vgm: its files hold the chip's register writes, not sound"},
        {{"--format", "vgz", "--stereo", "a.cmf"},
         "--stereo does not apply to --format vgz: its files hold the chip's register writes, not sound"},
        {{"--format", "dro", "--opl", "dosbox", "a.cmf"},
         "--opl does not apply to --format dro: its files hold the chip's register writes, not sound"},
        {{"-f", "vgm", "--fade", "5", "a.cmf"},
         "--fade does not apply to --format vgm: its files hold the chip's register writes, not sound"},
        {{"-f", "dro", "--gain", "-3", "a.cmf"},
         "--gain does not apply to --format dro: its files hold the chip's register writes, not sound"},
    };
    for (const auto& [args, fault] : cases) {
        const RenderRun run = Run(args);
        EXPECT_EQ(run.process.exit_code, 2) << fault;
        EXPECT_EQ(run.process.err, "korvane-render: " + fault + "\nRun with --help for more information.\n");
        EXPECT_EQ(run.process.out, "") << fault;
    }
    for (const char* file : {"a.wav", "a.vgm", "a.vgz", "a.dro", "-dash.wav"}) {
        EXPECT_FALSE(fs::exists(Path(file))) << file;
    }

    const RenderRun help = Run({"--help"});
    EXPECT_EQ(help.process.exit_code, 0);
    EXPECT_NE(help.process.out.find("--max-seconds"), std::string::npos);
}

TEST_F(RenderTool, FlacHoldsTheSameSamplesAsWav) {
    Song("tune.cmf");
    ASSERT_EQ(Run({"tune.cmf"}).process.exit_code, 0);
    const RenderRun run = Run({"--format", "flac", "tune.cmf"});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    const SoundFile wav = ReadSoundFile(Path("tune.wav"));
    const SoundFile flac = ReadSoundFile(Path("tune.flac"));
    EXPECT_EQ(flac.major_format, SF_FORMAT_FLAC);
    EXPECT_EQ(flac.rate, kChipRate);
    EXPECT_FALSE(wav.samples.empty());
    EXPECT_TRUE(flac.samples == wav.samples);
}

// A WAV file's sizes count to 4 GiB. A limit that lets a file grow past
// that begins it as RF64, which libsndfile turns into a plain WAV (in its
// extensible form) at its close when it stayed smaller; under the limit
// that cannot, the file is the plain WAV the player records.
TEST_F(RenderTool, AFileThatMayOutgrowWavIsBegunAsRf64) {
    Song("tune.cmf");
    fs::create_directory(Path("plain"));
    ASSERT_EQ(Run({"--out", "plain", "--rate", "192000", "--stereo", "tune.cmf"}).process.exit_code, 0);
    const RenderRun run = Run({"--rate", "192000", "--stereo", "--max-seconds", "5600", "tune.cmf"});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.out;
    const SoundFile plain = ReadSoundFile(Path("plain/tune.wav"));
    const SoundFile rf64 = ReadSoundFile(Path("tune.wav"));
    EXPECT_EQ(plain.major_format, SF_FORMAT_WAV);
    EXPECT_EQ(rf64.major_format, SF_FORMAT_WAVEX);
    EXPECT_FALSE(plain.samples.empty());
    EXPECT_TRUE(rf64.samples == plain.samples);
}

// With every core: those that render in workers are given the options too.
TEST_F(RenderTool, ResamplesToTheRateAskedAndDuplicatesForStereo) {
    Song("tune.cmf");
    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        fs::create_directory(Path("chip-" + core));
        ASSERT_EQ(Run({"--opl", core, "--out", "chip-" + core, "tune.cmf"}).process.exit_code, 0);
        const SoundFile chip = ReadSoundFile(Path("chip-" + core + "/tune.wav"));
        const RenderRun run = Run({"--opl", core, "--rate", "44100", "--stereo", "tune.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        const SoundFile cd = ReadSoundFile(Path("tune.wav"));
        EXPECT_EQ(cd.rate, 44100);
        ASSERT_EQ(cd.channels, 2);
        const double expected = double(chip.frames()) * 44100 / kChipRate;
        EXPECT_NEAR(double(cd.frames()), expected, 2.0);
        bool same = true;
        int peak = 0;
        for (size_t i = 0; i < cd.frames(); ++i) {
            same = same && cd.samples[2 * i] == cd.samples[2 * i + 1];
            peak = std::max(peak, std::abs(int(cd.samples[2 * i])));
        }
        EXPECT_TRUE(same);
        EXPECT_GT(peak, 1000);
    }
}

// The title, composer and remarks of the song's header, cleaned as its line
// shows them, are the sound file's tags.
TEST_F(RenderTool, WavAndFlacCarryTheHeadersTextsAsTags) {
    Song("tagged.cmf", "title \"Caf\\x82 Song\"\ncomposer \"The Tests\"\nremarks \"Tagged\"\nnote 0 0 C4 48\n");
    Song("plain.cmf", "note 0 0 C4 48\n");
    for (const std::string format : {"wav", "flac"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(Run({"--format", format, "tagged.cmf", "plain.cmf"}).process.exit_code, 0);
        const SoundFile tagged = ReadSoundFile(Path("tagged." + format));
        EXPECT_EQ(tagged.title, "Café Song");
        EXPECT_EQ(tagged.artist, "The Tests");
        EXPECT_EQ(tagged.comment, "Tagged");
        EXPECT_FALSE(tagged.samples.empty());
        const SoundFile plain = ReadSoundFile(Path("plain." + format));
        EXPECT_EQ(plain.title + plain.artist + plain.comment, "");
    }
}

// A FLAC file's Vorbis comment, read by libFLAC: each field and its value.
std::map<std::string, std::string> FlacTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    FLAC__StreamMetadata* comment = nullptr;
    if (!FLAC__metadata_get_tags(path.c_str(), &comment)) return tags;
    for (uint32_t i = 0; i < comment->data.vorbis_comment.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& entry = comment->data.vorbis_comment.comments[i];
        const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
        tags[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
    }
    FLAC__metadata_object_delete(comment);
    return tags;
}

// Integrated loudness in LUFS, as libebur128 measures it.
double Loudness(const SoundFile& sound) {
    ebur128_state* state = ebur128_init(unsigned(sound.channels), unsigned(sound.rate), EBUR128_MODE_I);
    ebur128_add_frames_short(state, sound.samples.data(), sound.frames());
    double lufs = 0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

// A FLAC file carries ReplayGain 2.0's track gain (to -18 LUFS) and peak as
// players read them, the figures libebur128 gives for its samples. A mono
// file is measured as the two equal channels of its stereo render, and gets
// that gain; a gain lowers the tag as much; silence has no tags to give.
TEST_F(RenderTool, FlacFilesCarryTheirLoudnessForPlayers) {
    Song("tune.cmf");
    Song("silent.cmf", "ticks-per-second 96\n");
    for (const auto& [out, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"mono", {}}, {"stereo", {"--stereo"}}, {"softer", {"--gain", "-6"}}}) {
        fs::create_directory(Path(out));
        std::vector<std::string> args = {"-f", "flac", "-o", out, "tune.cmf", "silent.cmf"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(Run(args).process.exit_code, 0) << out;
    }
    const SoundFile stereo = ReadSoundFile(Path("stereo/tune.flac"));
    ASSERT_EQ(stereo.channels, 2);
    const double gain = -18 - Loudness(stereo);
    int peak = 0;
    for (const int16_t sample : stereo.samples) peak = std::max(peak, std::abs(int(sample)));
    char peak_tag[32];
    std::snprintf(peak_tag, sizeof peak_tag, "%.6f", peak / 32768.0);
    for (const auto& [out, expected_gain] : {std::pair{"mono", gain}, {"stereo", gain}, {"softer", gain + 6}}) {
        SCOPED_TRACE(out);
        std::map<std::string, std::string> tags = FlacTags(Path(std::string(out) + "/tune.flac"));
        EXPECT_EQ(tags["TITLE"], "Test Tune");
        ASSERT_TRUE(tags["REPLAYGAIN_TRACK_GAIN"].ends_with(" dB")) << tags["REPLAYGAIN_TRACK_GAIN"];
        EXPECT_NEAR(std::stod(tags["REPLAYGAIN_TRACK_GAIN"]), expected_gain, 0.02);
        if (std::string(out) != "softer") {
            EXPECT_EQ(tags["REPLAYGAIN_TRACK_PEAK"], peak_tag);
        }
        const std::map<std::string, std::string> silent = FlacTags(Path(std::string(out) + "/silent.flac"));
        EXPECT_EQ(silent.count("REPLAYGAIN_TRACK_GAIN") + silent.count("REPLAYGAIN_TRACK_PEAK"), 0u);
    }
}

// One line of the player's KORVANE_OPL_LOG: a register write at its moment
// in seconds since boot.
struct LoggedWrite {
    double seconds;
    uint8_t reg;
    uint8_t value;
};

// Where the music starts: the first write that keys a voice on.
template <typename Write>
size_t FirstKeyOn(const std::vector<Write>& writes) {
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].reg >= 0xB0 && writes[i].reg <= 0xB8 && (writes[i].value & 0x20) != 0) return i;
    }
    return writes.size();
}

std::string Gunzipped(const std::string& path) {
    const gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    std::string bytes;
    char chunk[4096];
    for (int n; (n = gzread(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(n));
    gzclose(in);
    return bytes;
}

// The files hold every write the player makes, in order (the register
// stream is the driver's: either chip core gives the same), each at its
// moment from the first key-on to within the format's step, as libadplug's
// own players read them. The VGZ file is the VGM file gzipped.
TEST_F(RenderTool, ChipMusicFilesHoldThePlayersRegisterWritesWithEitherCore) {
    Song("tune.cmf");
    for (const std::string format : {"vgm", "vgz", "dro"}) {
        const RenderRun run = Run({"--format", format, "tune.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
        EXPECT_EQ(run.lines, std::vector<std::string>{"tune.cmf: title \"Test Tune\", composer \"The Tests\", 0:03, "
                                                      "written to tune." +
                                                      format});
    }
    const std::string vgm_bytes = ReadFile(Path("tune.vgm"));
    EXPECT_EQ(Gunzipped(Path("tune.vgz")), vgm_bytes);
    EXPECT_NE(ReadFile(Path("tune.vgz")), vgm_bytes);
    const PlayedBack vgm = PlayBackVgm(Path("tune.vgm"));
    ASSERT_TRUE(vgm.loaded);
    EXPECT_EQ(vgm.title, "Test Tune");
    const PlayedBack dro = PlayBackDro(Path("tune.dro"));
    ASSERT_TRUE(dro.loaded);

    for (const std::string& core : Cores()) {
        SCOPED_TRACE(core);
        const std::string log = Path("registers-" + core + ".log");
        ProcessSpec launch{.program = PROGRAM_KORVANE, .args = {"tune.cmf"}, .cwd = dir_.path().string()};
        launch.env = {
            {"KORVANE_OPL_LOG", log}, {"KORVANE_AUDIO", "none"}, {"KORVANE_SPEED", "8"}, {"KORVANE_OPL", core}};
        ASSERT_EQ(RunProcess(launch).exit_code, 0);
        std::vector<LoggedWrite> logged;
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);) {
            unsigned reg = 0, value = 0;
            double seconds = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf %x %x", &seconds, &reg, &value), 3) << line;
            logged.push_back({seconds, uint8_t(reg), uint8_t(value)});
        }
        const size_t start = FirstKeyOn(logged);
        ASSERT_LT(start, logged.size());
        for (const auto& [file, steps] : {std::pair{&vgm, 44100.0}, {&dro, 1000.0}}) {
            SCOPED_TRACE(steps);
            ASSERT_EQ(file->writes.size(), logged.size());
            ASSERT_EQ(FirstKeyOn(file->writes), start);
            const TimedWrite& key_on = file->writes[start];
            for (size_t i = 0; i < logged.size(); ++i) {
                const TimedWrite& w = file->writes[i];
                ASSERT_EQ(w.reg, logged[i].reg) << i;
                ASSERT_EQ(w.value, logged[i].value) << i;
                if (i < start) {
                    ASSERT_LE(w.time, key_on.time) << i;
                    continue;
                }
                // The log counts whole microseconds.
                const double off =
                    (double(w.time) - double(key_on.time)) / steps - (logged[i].seconds - logged[start].seconds);
                ASSERT_LE(std::abs(off), 1 / steps + 2e-6) << i;
            }
        }
    }
}

// The stream ends where the sound file does: after the last notes have
// rung out, or at the time limit, where it simply stops.
TEST_F(RenderTool, ChipMusicFilesEndWhereTheSoundFileWould) {
    Song("tune.cmf");
    Song("long.cmf", kLongSong);
    ASSERT_EQ(Run({"--max-seconds", "4", "tune.cmf", "long.cmf"}).process.exit_code, 0);
    const RenderRun vgm = Run({"--format", "vgm", "--max-seconds", "4", "tune.cmf", "long.cmf"});
    const RenderRun dro = Run({"--format", "dro", "--max-seconds", "4", "tune.cmf", "long.cmf"});
    for (const auto& [run, format] : {std::pair{&vgm, "vgm"}, {&dro, "dro"}}) {
        EXPECT_EQ(run->process.exit_code, 0);
        ASSERT_EQ(run->lines.size(), 2u);
        EXPECT_EQ(run->lines[1], std::string("long.cmf: 0:04, cut at the time limit, written to long.") + format);
    }
    for (const std::string song : {"tune", "long"}) {
        SCOPED_TRACE(song);
        const uint64_t frames = ReadSoundFile(Path(song + ".wav")).frames();
        ASSERT_GT(frames, 0u);
        const VgmLayout vgm_file = ReadVgmLayout(ReadFile(Path(song + ".vgm")));
        ASSERT_EQ(vgm_file.problem, "");
        EXPECT_EQ(vgm_file.total_samples, (frames * 44100 + kChipRate / 2) / kChipRate);
        const DroLayout dro_file = ReadDroLayout(ReadFile(Path(song + ".dro")));
        ASSERT_EQ(dro_file.problem, "");
        EXPECT_EQ(dro_file.milliseconds, (frames * 1000 + kChipRate / 2) / kChipRate);
        EXPECT_EQ(dro_file.delayed, dro_file.milliseconds);
    }
    EXPECT_EQ(ReadFile(Path("long.vgm")).size() < ReadFile(Path("tune.vgm")).size(), true);
}

// A VGM file of more passes than one loops back to the start of the
// second (the first begins at the chip's reset at boot) and ends where the
// song would be started again, so a player that loops it plays on without a
// seam: libadplug's player, played on past the end, repeats the writes from
// the loop point. A DRO file, which has no loop point, holds the passes and
// the last notes ringing out, as the sound file does; a file cut at the
// limit loops back from no whole pass.
TEST_F(RenderTool, VgmFilesOfSeveralPassesLoopBackToTheSecond) {
    Song("tune.cmf");
    ASSERT_EQ(Run({"tune.cmf"}).process.exit_code, 0);
    const uint64_t pass = (ReadSoundFile(Path("tune.wav")).frames() - kChipRate + 511) / 512 * 512;
    ASSERT_EQ(Run({"--loops", "3", "tune.cmf"}).process.exit_code, 0);
    const uint64_t three = ReadSoundFile(Path("tune.wav")).frames();
    const auto vgm_samples = [](uint64_t chip) { return (chip * 44100 + kChipRate / 2) / kChipRate; };

    for (const std::string format : {"vgm", "dro"}) {
        const RenderRun run = Run({"-f", format, "--loops", "3", "tune.cmf"});
        EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    }
    const VgmLayout vgm = ReadVgmLayout(ReadFile(Path("tune.vgm")));
    ASSERT_EQ(vgm.problem, "");
    EXPECT_EQ(vgm.total_samples, vgm_samples(3 * pass));
    EXPECT_EQ(vgm.loop_waited, vgm_samples(pass));
    EXPECT_EQ(vgm.loop_samples, vgm.total_samples - vgm.loop_waited);
    const DroLayout dro = ReadDroLayout(ReadFile(Path("tune.dro")));
    ASSERT_EQ(dro.problem, "");
    EXPECT_EQ(dro.milliseconds, (three * 1000 + kChipRate / 2) / kChipRate);

    const PlayedBack played = PlayBackVgm(Path("tune.vgm"), /*play_on=*/true);
    ASSERT_TRUE(played.loaded);
    ASSERT_EQ(played.writes.size(), vgm.writes.size());
    const size_t looped = vgm.writes.size() - vgm.loop_writes;
    ASSERT_GE(played.played_on.size(), looped);
    ASSERT_GT(looped, 0u);
    const uint64_t later = played.played_on[0].time - played.writes[vgm.loop_writes].time;
    EXPECT_GE(later, played.length - played.writes[vgm.loop_writes].time);
    for (size_t i = 0; i < looped; ++i) {
        const TimedWrite& first = played.writes[vgm.loop_writes + i];
        const TimedWrite& again = played.played_on[i];
        ASSERT_EQ(again.reg, first.reg) << i;
        ASSERT_EQ(again.value, first.value) << i;
        ASSERT_EQ(again.time, first.time + later) << i;
    }

    const RenderRun cut = Run({"-f", "vgm", "--loops", "3", "--max-seconds", "4", "tune.cmf"});
    EXPECT_EQ(cut.lines, std::vector<std::string>{"tune.cmf: title \"Test Tune\", composer \"The Tests\", 0:04, cut "
                                                  "at the time limit, written to tune.vgm"});
    const VgmLayout cut_file = ReadVgmLayout(ReadFile(Path("tune.vgm")));
    EXPECT_EQ(cut_file.problem, "");
    EXPECT_EQ(cut_file.loop_offset, 0u);
    EXPECT_EQ(cut_file.total_samples, 4u * 44100);
}

// A stream renders a day of music in a fraction of a second: many songs
// keep the run going until the break comes, and the one being written when
// it does is taken away.
TEST_F(RenderTool, ABreakTakesTheUnfinishedChipMusicFilesAway) {
    const std::vector<uint8_t> endless = CompiledSong(kEndlessScore);
    constexpr int kSongs = 64;
    std::vector<std::string> songs;
    for (int i = 0; i < kSongs; ++i) songs.push_back("endless" + std::to_string(i) + ".cmf");
    for (const std::string& song : songs) dir_.Write(song, endless);
    const auto parts = [this] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir_.path())) n += entry.path().extension() == ".part";
        return n;
    };
    for (const std::string format : {"vgz", "dro"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"--format", format, "--max-seconds", "86400", "--jobs", "2"};
        args.insert(args.end(), songs.begin(), songs.end());
        const RenderRun run = Run(args, SIGINT, [&] { return parts() == 2; });
        EXPECT_EQ(run.process.signal, SIGINT);
        EXPECT_EQ(parts(), 0);
        int written = 0;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            written += entry.path().extension() == "." + format;
        EXPECT_LT(written, kSongs);
    }
}

}  // namespace
