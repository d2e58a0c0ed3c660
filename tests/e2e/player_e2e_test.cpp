// The player binary run as a user runs it, its standard streams on pipes:
// console lines, the driver calls it made (KORVANE_FMDRV_LOG), the final
// text page (KORVANE_PAGE_DUMP) and the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "needed_libraries.h"
#include "other_user.h"
#include "pty_session.h"
#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

struct DriverCall {
    int function;
    unsigned ax, cx, dx, di, reply;
};

struct PlayerRun {
    ProcessResult process;
    std::vector<std::string> lines;
    std::vector<DriverCall> calls;
    std::vector<uint8_t> page;

    std::vector<int> Functions() const {
        std::vector<int> f;
        for (const DriverCall& c : calls) f.push_back(c.function);
        return f;
    }
    uint8_t Char(int column, int row) const { return page.at(size_t(((row - 1) * 80 + column - 1) * 2)); }
    uint8_t Attr(int column, int row) const { return page.at(size_t(((row - 1) * 80 + column - 1) * 2 + 1)); }
    std::string Text(int column, int row, size_t length) const {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += char(Char(column + int(i), row));
        return s;
    }
};

// A short song: a few notes at 96 ticks a second, about 1.5 seconds.
const char* const kSong =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "seq 0 0 : C4/36 E4 G4 C5\n";

class Player : public ::testing::Test {
protected:
    std::string Song(const std::string& name, const char* score = kSong) {
        WriteSong(dir_, name, score);
        return name;  // the player runs in the song's directory
    }

    // A signal is sent once the song plays: once the driver has logged its play call.
    PlayerRun Play(std::vector<std::string> args, const std::string& keys = "",
                   std::map<std::string, std::string> env = {}, int signal = 0) {
        const std::string log = (dir_.path() / "driver.log").string();
        const std::string dump = (dir_.path() / "page.bin").string();
        std::filesystem::remove(log);
        std::filesystem::remove(dump);
        ProcessSpec launch;
        // A fixed day, the clock running from it: the 25th of December 2026 is a
        // Friday. The steady clock stays real so the driver keeps time.
        // A signal must reach the player itself, so those runs keep the real day.
        if (signal == 0) {
            launch.program = "/usr/bin/faketime";
            launch.args = {"-f", "@2026-12-25 10:00:00", program_};
        } else {
            launch.program = program_;
        }
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        if (!run_under_.empty()) {
            launch.args.insert(launch.args.begin(), launch.program);
            launch.args.insert(launch.args.begin(), run_under_.begin() + 1, run_under_.end());
            launch.program = run_under_.front();
        }
        // faketime preloads its library ahead of a sanitizer build's runtime.
        launch.env = {{"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                      {"KORVANE_AUDIO", "none"},
                      {"KORVANE_SPEED", "8"},
                      {"KORVANE_FMDRV_LOG", log},
                      {"KORVANE_PAGE_DUMP", dump}};
        for (auto& [k, v] : env) launch.env[k] = v;
        launch.input = keys;
        launch.signal = signal;
        launch.signal_when = [&log] { return FileHolds(log, "FN=6 "); };
        launch.cwd = cwd_.empty() ? dir_.path().string() : cwd_.string();
        PlayerRun run;
        run.process = RunProcess(launch);
        std::istringstream out(run.process.out);
        for (std::string line; std::getline(out, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run.lines.push_back(line);
        }
        std::ifstream calls(log);
        for (std::string line; std::getline(calls, line);) {
            DriverCall c{};
            char tail = 0;
            const int fields = std::sscanf(line.c_str(), "FN=%d AX=%4X CX=%4X DX=%4X DI=%4X -> %4X%c", &c.function,
                                           &c.ax, &c.cx, &c.dx, &c.di, &c.reply, &tail);
            EXPECT_EQ(fields, 6) << line;
            if (fields == 6) run.calls.push_back(c);
        }
        std::ifstream page(dump, std::ios::binary);
        run.page.assign(std::istreambuf_iterator<char>(page), {});
        return run;
    }

    TempDir dir_;
    std::filesystem::path cwd_;  // empty: the songs' directory
    std::string program_ = PROGRAM_KORVANE;
    std::vector<std::string> run_under_;  // a command the player runs under, with its arguments
};

const std::string kFarewell = "Hope the rest of your Friday is Good";

}  // namespace

// The player starts without the sound libraries: the outputs and the
// recording are modules of their own, loaded only when a device is looked
// for or a recording asked for, with what their libraries bring (a sound
// file's codecs among them).
TEST(PlayerProgram, StartsWithNoSoundOrSoundFileLibrary) {
    for (const std::string& name : NeededLibraries(PROGRAM_KORVANE)) {
        for (const char* library : {"libsndfile", "libSDL", "libpulse", "libFLAC", "libvorbis", "libmpg123"}) {
            EXPECT_FALSE(name.starts_with(library)) << name;
        }
    }
    const std::filesystem::path modules = std::filesystem::path(PROGRAM_KORVANE).parent_path() / "lib" / "korvane";
    const std::vector<std::string> recording = NeededLibraries((modules / "korvane-recording.so").string());
    EXPECT_NE(std::find_if(recording.begin(), recording.end(),
                           [](const std::string& name) { return name.starts_with("libsndfile"); }),
              recording.end());
}

TEST_F(Player, WithoutTheDriverWritesTwoLinesAndPaintsNothing) {
    const PlayerRun run = Play({Song("a.cmf")}, "", {{"KORVANE_FMDRV", "none"}});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"FM Driver initialisation error.", kFarewell}));
    EXPECT_TRUE(run.calls.empty());
    ASSERT_EQ(run.page.size(), 4000u);
    EXPECT_EQ(run.Char(1, 3), ' ');  // never painted
    EXPECT_EQ(run.Attr(1, 3), 0x07);
}

TEST_F(Player, WithoutAFileNameClearsTheScreenAndGivesTheAddressBack) {
    const PlayerRun run = Play({});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"You didn't Specify A File Name", kFarewell}));
    ASSERT_EQ(run.Functions(), (std::vector<int>{1, 1}));
    // The restore hands back exactly what detection was answered.
    EXPECT_EQ(run.calls[1].ax, run.calls[0].reply);
    EXPECT_EQ(run.Text(1, 1, 30), "You didn't Specify A File Name");
    EXPECT_EQ(run.Text(1, 3, 10), std::string(10, ' '));  // the information screen is gone
}

TEST_F(Player, TwoFilesEachGetABlockAndTheSecondPlaysToTheEnd) {
    const PlayerRun run = Play({Song("a.cmf"), Song("b.cmf")});
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, (std::vector<std::string>{kFarewell}));
    ASSERT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 8, 4, 2, 6, 1}));
    EXPECT_NE(run.calls[4].dx, run.calls[8].dx);  // two blocks
    EXPECT_EQ(run.calls[2].ax, 1193180u / 96);    // the divisor
    EXPECT_EQ(run.calls[3].dx, run.calls[4].dx);  // table and music in one block
    // The farewell stands at row 1 in the start-up colours; the end time is filled in.
    EXPECT_EQ(run.Text(1, 1, kFarewell.size()), kFarewell);
    EXPECT_EQ(run.Attr(1, 1), 0x07);
    EXPECT_NE(run.Char(17, 17), ' ');
    EXPECT_EQ(run.Text(10, 5, 2), "b ");  // the screen describes the last file
}

TEST_F(Player, AMissingFileAfterAGoodOneIsReportedAndTheFirstPlaysOn) {
    const std::string a = Song("a.cmf");
    const PlayerRun run = Play({a, "missing.cmf"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Open missing.cmf error ...", kFarewell}));
    EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
    EXPECT_EQ(run.Text(10, 6, 2), "-1");  // the screen describes the missing file
}

TEST_F(Player, EscapeStopsTheMusicAndTheLastLinesAreWhiteOnBlack) {
    // Typed before the key loop starts: acted on in its first pass.
    const PlayerRun run = Play({Song("a.cmf", kEndlessScore)}, "\x1b");
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"You have Pressed Escape", kFarewell}));
    EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 7, 1}));
    EXPECT_EQ(run.Attr(1, 1), 0x0F);
    EXPECT_EQ(run.Attr(1, 2), 0x0F);
}

TEST_F(Player, PausesAndResumesAsAskedAndIgnoresExtendedKeys) {
    // Up, Alt+P, F5, then P twice, C once and Escape: every key is handled
    // while the music plays.
    const PlayerRun run = Play({Song("a.cmf", kEndlessScore)}, "\x1b[A\x1bp\x1b[15~PpC\x1b");
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, (std::vector<std::string>{"You have Pressed Escape", kFarewell}));
    EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 9, 9, 10, 7, 1}));
}

TEST_F(Player, FilesThatCannotPlayEachGetTheirLineAndTheFirstSongPlaysOn) {
    const std::string good = Song("a.cmf");
    dir_.Write("empty.cmf", {});
    dir_.Write("short.cmf", {'C', 'T', 'M', 'F', 0x01, 0x01});
    std::filesystem::create_directory(dir_.path() / "songs");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty.cmf", "Music empty.cmf error: no CTMF signature ..."},
        {"short.cmf", "Music short.cmf error: shorter than its header ..."},
        {"songs", "Open songs error ..."},
        {"CON", "Open CON error ..."},
        {"NUL", "Open NUL error ..."},
        {"no/such.cmf", "Open no\\such.cmf error ..."},  // named in DOS form
    };
    std::vector<std::string> args{good};
    std::vector<std::string> expected;
    for (const auto& [name, line] : cases) {
        args.push_back(name);
        expected.push_back(line);
    }
    expected.push_back(kFarewell);
    const PlayerRun run = Play(args);
    EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
    EXPECT_EQ(run.lines, expected);
    // Only the good song reached the driver, and it played to its end.
    EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
}

TEST_F(Player, ABreakStopsTheMusicAndGivesTheAddressBackBeforeTheEnd) {
    const std::string long_song = Song("long.cmf", kEndlessScore);
    for (const int signal : {SIGINT, SIGTERM}) {
        const PlayerRun run = Play({long_song}, "", {}, signal);
        if (signal == SIGINT) {
            EXPECT_EQ(run.process.exit_code, 130);
        } else {
            EXPECT_EQ(run.process.signal, SIGTERM);  // passed on once the clean-up is done
        }
        ASSERT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 7, 1})) << signal;
        EXPECT_EQ(run.calls.back().ax, run.calls.front().reply);
    }
}

// Host paths are handed over in DOS form, so the screen splits them into
// their name, drive and directory.
TEST_F(Player, HostPathsPlayAndTheScreenShowsTheirParts) {
    WriteSong(dir_, "music/song.cmf", kSong);
    std::string dos_dir = "C:" + (dir_.path() / "music").string();
    std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
    const struct {
        std::string cwd, name, drive, directory;
    } cases[] = {
        {"music", "../music/song.cmf", "Current", ".."},
        {"music", "./song.cmf", "Current", "."},
        {"", "music/song.cmf", "Current", "music"},
        {"", (dir_.path() / "music/song.cmf").string(), "Current", dos_dir.substr(2, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cwd_ = dir_.path() / c.cwd;
        const PlayerRun run = Play({c.name});
        EXPECT_EQ(run.lines, (std::vector<std::string>{kFarewell}));
        EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
        EXPECT_EQ(run.Text(10, 5, 5), "song ");
        EXPECT_EQ(run.Text(11, 7, c.drive.size()), c.drive);
        EXPECT_EQ(run.Text(15, 8, c.directory.size()), c.directory);
    }
}

// Names a DOS program could not take as they stand play under their
// aliases, and the screen shows the alias; other characters reach it in its
// code page.
TEST_F(Player, HostNamesPlayUnderTheirDosNames) {
    const std::string deep = "a folder for the songs/" + std::string(60, 'f') + "/the song.cmf";
    const struct {
        std::string name, shown;
    } cases[] = {
        {"my song.cmf", "MYSONG~1 "},
        {"M\u00fcller.cmf", "M\x81ller "},
        {"con.cmf", "CON~1 "},
        {".hidden.cmf", "HIDDEN~1 "},
        {(dir_.path() / deep).string(), "THESON~1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSong(dir_, c.name.starts_with("/") ? deep : c.name, kSong);
        const PlayerRun run = Play({c.name});
        EXPECT_EQ(run.lines, (std::vector<std::string>{kFarewell}));
        EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
        EXPECT_EQ(run.Text(10, 5, c.shown.size()), c.shown);
    }
}

// A path too long for DOS even with its folders' aliases (one-letter
// folders have none): its folder is given a drive of its own, and the song
// it names plays, not the file its first 79 characters name.
TEST_F(Player, APathTooLongForDosPlaysTheSongItNames) {
    std::string deep;
    for (int i = 0; i < 38; ++i) deep += "d/";
    dir_.Write(deep + "son", std::vector<uint8_t>(3150, 'x'));
    WriteSong(dir_, deep + "songlong.cmf", kSong);
    const std::string size = std::to_string(std::filesystem::file_size(dir_.path() / deep / "songlong.cmf"));
    for (const std::string& name : {deep + "songlong.cmf", (dir_.path() / deep / "songlong.cmf").string()}) {
        SCOPED_TRACE(name);
        const PlayerRun run = Play({name});
        EXPECT_EQ(run.lines, (std::vector<std::string>{kFarewell}));
        EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
        EXPECT_EQ(run.Text(10, 5, 9), "songlong ");
        EXPECT_EQ(run.Text(10, 6, size.size() + 1), size + " ");
        EXPECT_EQ(run.Text(11, 7, 2), "D ");
    }
}

// More names than a DOS program can count, or a name nothing brings within
// the 79 characters a program opens: refused before anything is drawn or
// played, rather than counted short or opened as another file.
TEST_F(Player, NamesAProgramCannotTakeAreRefused) {
    const std::string too_long = std::string(300, 'n') + ".cmf";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {std::vector<std::string>(65536, Song("a.cmf")),
         "the command line holds 65536 parameters, more than the 65535 a DOS program can count"},
        {{Song("a.cmf"), too_long},
         "the name " + too_long +
             " is longer than the 79 characters a DOS program opens, even with short names and a drive of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const std::string log = (dir_.path() / "driver.log").string();
        ProcessSpec launch{.program = PROGRAM_KORVANE, .args = c.args};
        launch.env = {{"KORVANE_AUDIO", "none"}, {"KORVANE_FMDRV_LOG", log}};
        launch.cwd = dir_.path().string();
        const ProcessResult run = RunProcess(launch);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "korvane: cannot start: " + c.line + ".\n");
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

// A standard output the host refuses (a full disk, a descriptor not open
// for writing) ends the run cleanly, with one line on standard error and
// exit status 1: the failure is not taken for a hang-up.
TEST_F(Player, AStandardOutputThatFailsEndsTheRunWithOneLine) {
    const std::string log = (dir_.path() / "driver.log").string();
    const struct {
        const char* redirection;
        const char* line;
    } cases[] = {
        {">/dev/full", "Cannot write to standard output: No space left on device.\n"},
        {"1</dev/null", "Cannot write to standard output: Bad file descriptor.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirection);
        ProcessSpec launch{
            .program = "/bin/sh",
            .args = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirection, PROGRAM_KORVANE, Song("a.cmf")}};
        launch.env = {{"KORVANE_AUDIO", "none"}, {"KORVANE_SPEED", "8"}, {"KORVANE_FMDRV_LOG", log}};
        launch.cwd = dir_.path().string();
        const ProcessResult run = RunProcess(launch);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.line);
        // The song played to its end and the driver got its status address back.
        EXPECT_TRUE(FileHolds(log, "FN=6 "));
        const std::string calls = ReadFile(log);
        EXPECT_EQ(calls.substr(calls.rfind("FN=")).substr(0, 5), "FN=1 ");
    }
}

// A setting not understood is named when the run ends, and the run goes on
// as that line says: with the driver on 80h, without the drive, and also
// with no driver installed to name its own.
TEST_F(Player, ASettingNotUnderstoodIsNamedAndTheRunGoesOn) {
    const struct {
        std::map<std::string, std::string> env;
        std::vector<std::string> lines;
        std::vector<int> functions;
        std::string err;
    } cases[] = {
        // On DOS's own vector the driver would answer the program's DOS calls.
        {{{"KORVANE_FMDRV", "21"}},
         {kFarewell},
         {1, 8, 4, 2, 6, 1},
         "FM driver: KORVANE_FMDRV=21 is not understood (none, or a vector 80-BF in hex); the driver is on 80h.\n"},
        {{{"KORVANE_DRIVE_D", "/nonexistent"}},
         {kFarewell},
         {1, 8, 4, 2, 6, 1},
         "DOS: KORVANE_DRIVE_D=/nonexistent is not understood (a host directory: No such file or directory); there is "
         "no drive D:.\n"},
        {{{"KORVANE_FMDRV", "none"}, {"KORVANE_SPEED", "fast"}},
         {"FM Driver initialisation error.", kFarewell},
         {},
         "FM driver: KORVANE_SPEED=fast is not understood (a whole number 1-1000); the clock keeps real time.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const PlayerRun run = Play({Song("a.cmf")}, "", c.env);
        EXPECT_EQ(run.process.exit_code, 0);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.Functions(), c.functions);
        EXPECT_EQ(run.process.err, c.err);
    }
}

// Opening a FIFO nobody reads would wait for a reader for ever: a log or
// the page dump on one is refused with its line, and the run, Escape and
// its end included, goes on without it.
TEST_F(Player, ALogOrThePageDumpOnAFifoHoldsNothingUp) {
    for (const char* fifo : {"calls.fifo", "registers.fifo", "page.fifo"}) {
        ASSERT_EQ(::mkfifo((dir_.path() / fifo).c_str(), 0644), 0);
    }
    const char* const kWhy = "a FIFO, which would hold the run up until something read it";
    const PlayerRun run = Play({Song("a.cmf", kEndlessScore)}, "\x1b",
                               {{"KORVANE_FMDRV_LOG", "calls.fifo"},
                                {"KORVANE_OPL_LOG", "registers.fifo"},
                                {"KORVANE_PAGE_DUMP", "page.fifo"}});
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"You have Pressed Escape", kFarewell}));
    EXPECT_EQ(run.process.err, std::string("Cannot write the page dump to page.fifo: ") + kWhy + "\n" +
                                   "FM driver: cannot write the register log registers.fifo (" + kWhy + ").\n" +
                                   "FM driver: cannot write the call log calls.fifo (" + kWhy + ").\n");
}

// A recording or a log never replaces a song named on the command line,
// however either is spelled: the setting is refused and the song plays.
TEST_F(Player, AnOutputThatNamesASongIsRefusedAndTheSongKept) {
    const std::string song = Song("a.cmf"), other = Song("b.cmf");
    const std::string bytes = ReadFile(dir_.path() / song);
    std::filesystem::create_symlink(song, dir_.path() / "link.cmf");
    const std::string absolute = (dir_.path() / song).string();
    const struct {
        std::string setting, value, parameter, line;
    } cases[] = {
        {"KORVANE_AUDIO", "wav:a.cmf", song,
         "FM driver: KORVANE_AUDIO=wav:a.cmf names a file on the command line and would replace it; the music "
         "played in silence."},
        {"KORVANE_OPL_LOG", absolute, song,
         "FM driver: KORVANE_OPL_LOG=" + absolute +
             " names a file on the command line and would replace it; no register log was written."},
        {"KORVANE_FMDRV_LOG", "link.cmf", "A.CMF",
         "FM driver: KORVANE_FMDRV_LOG=link.cmf names a file on the command line and would replace it; no call log "
         "was written."},
        {"KORVANE_PAGE_DUMP", "a.cmf", absolute,
         "KORVANE_PAGE_DUMP=a.cmf names a file on the command line and would replace it; no page dump was written."},
        // Not there yet: the player would read its own log as the song.
        {"KORVANE_OPL_LOG", "new.cmf", "NEW.CMF",
         "FM driver: KORVANE_OPL_LOG=new.cmf names a file on the command line and would replace it; no register log "
         "was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + "=" + c.value);
        Song(song);
        const PlayerRun run = Play({c.parameter, other}, "", {{c.setting, c.value}});
        EXPECT_EQ(run.process.exit_code, 0);
        EXPECT_EQ(run.process.err, c.line + "\n");
        EXPECT_TRUE(ReadFile(dir_.path() / song) == bytes) << "the song was replaced";
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "new.cmf"));
    }
}

// A song this user may read but not write plays, and the screen shows its
// size: one marked read-only (no write permission bit at all, as a file
// from a DOS disk or a CD arrives), one on a read-only mount, one of
// another user's.
class ReadOnlySong : public Player {
protected:
    void SetUp() override {
        WriteSong(dir_, "songs/song.cmf", kSong);
        WriteSong(dir_, "songs/marked.cmf", kSong);
        std::filesystem::permissions(dir_.path() / "songs/marked.cmf", std::filesystem::perms::owner_read |
                                                                           std::filesystem::perms::group_read |
                                                                           std::filesystem::perms::others_read);
    }

    // Plays each song of the folder: false when the way the player runs
    // under cannot be had here (it ends with status 77).
    bool PlayEach(const std::vector<std::string>& songs) {
        for (const std::string& song : songs) {
            SCOPED_TRACE(song);
            const PlayerRun run = Play({"songs/" + song});
            if (run.process.exit_code == 77) return false;
            EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
            EXPECT_EQ(run.lines, (std::vector<std::string>{kFarewell}));
            EXPECT_EQ(run.Functions(), (std::vector<int>{1, 8, 4, 2, 6, 1}));
            const std::string name = song.substr(0, song.find('.')) + " ";
            EXPECT_EQ(run.Text(10, 5, name.size()), name);
            const std::string size = std::to_string(std::filesystem::file_size(dir_.path() / "songs" / song)) + " ";
            EXPECT_EQ(run.Text(10, 6, size.size()), size);
        }
        return true;
    }
};

TEST_F(ReadOnlySong, PlaysMarkedReadOnly) { PlayEach({"marked.cmf"}); }

TEST_F(ReadOnlySong, PlaysOnAReadOnlyMount) {
    run_under_ = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                  // Exit status 77: no mount of this user's own here.
                  "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" || exit 77; exec \"$@\"",
                  (dir_.path() / "songs").string()};
    if (!PlayEach({"song.cmf", "marked.cmf"})) GTEST_SKIP() << "this user may not mount a folder read-only here";
}

TEST_F(ReadOnlySong, PlaysForAUserWhoDoesNotOwnIt) {
    // The other user writes the driver log and page dump beside the songs.
    const OtherUser other({PROGRAM_KORVANE}, {dir_.path()});
    if (!other.why_not().empty()) GTEST_SKIP() << other.why_not();
    program_ = other.Copy(PROGRAM_KORVANE);
    run_under_ = other.Command();
    PlayEach({"song.cmf", "marked.cmf"});
}

// The way to hear songs one after another, as under DOS, in bash on a
// terminal: Escape ends a song with status 0 and the loop goes on to the
// next; Ctrl+C ends one with status 130, and the loop with it.
TEST_F(Player, ALoopOverSongsGoesOnAfterEscapeAndEndsAtCtrlC) {
    for (const char* name : {"one.cmf", "two.cmf", "three.cmf"}) Song(name, kEndlessScore);
    const std::string loop =
        "for f in one.cmf two.cmf three.cmf; do \"$0\" \"$f\" || { echo \"$f: $?\"; break; }; echo \"$f: 0\"; done";
    korvane_test::PtySession run({.program = "/bin/bash",
                                  .args = {"-c", loop, PROGRAM_KORVANE},
                                  .env = {{"KORVANE_AUDIO", "none"}},
                                  .cwd = dir_.path().string()});
    constexpr auto kWait = std::chrono::seconds(30);
    const auto said = [&run](const std::string& line) {
        return [&run, line](const korvane_test::VtScreen&) { return run.output().find(line) != std::string::npos; };
    };
    // The page names the song once the player plays it.
    ASSERT_TRUE(run.WaitForText("Name: one ", kWait));
    run.Send("\x1b");
    ASSERT_TRUE(run.WaitFor(said("one.cmf: 0"), kWait));
    ASSERT_TRUE(run.WaitForText("Name: two ", kWait));
    run.Send("\x03");
    EXPECT_EQ(run.WaitForExit(kWait).exit_code, 0);
    EXPECT_NE(run.output().find("two.cmf: 130"), std::string::npos);
    EXPECT_EQ(run.output().find("three.cmf"), std::string::npos);
}
