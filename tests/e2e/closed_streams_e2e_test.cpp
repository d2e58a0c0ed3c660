// Both programs started with standard streams closed, as `prog >&-` does: no
// file they open may take a standard descriptor, or lines meant for the
// terminal would land in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

namespace fs = std::filesystem;

const char* const kShortSong =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "seq 0 0 : C4/36 E4 G4\n";

// Runs `program` through the shell with `redirections` applied first.
ProcessSpec WithClosedStreams(const std::string& redirections, const std::string& program,
                              std::vector<std::string> args) {
    ProcessSpec launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "exec \"$0\" \"$@\" " + redirections, program};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return launch;
}

// The lowest descriptor any process holds on a file inside `dir`, if one does.
std::optional<int> LowestDescriptorInto(const fs::path& dir) {
    std::optional<int> lowest;
    std::error_code ec;
    const std::string prefix = fs::canonical(dir).string() + "/";
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        std::error_code fd_ec;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fd.path(), link_ec).string();
            if (link_ec || target.rfind(prefix, 0) != 0) continue;
            const int number = std::stoi(fd.path().filename().string());
            if (!lowest || number < *lowest) lowest = number;
        }
    }
    return lowest;
}

}  // namespace

TEST(ClosedStreams, ThePlayersLinesNeverLandInItsLogs) {
    TempDir dir;
    WriteSong(dir, "song.cmf", kShortSong);
    ProcessSpec launch = WithClosedStreams(">&-", PROGRAM_KORVANE, {"song.cmf"});
    launch.env = {{"KORVANE_AUDIO", "none"}, {"KORVANE_SPEED", "8"}, {"KORVANE_FMDRV_LOG", "calls.log"}};
    launch.cwd = dir.path().string();
    const ProcessResult run = RunProcess(launch);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::istringstream log(ReadFile(dir.path() / "calls.log"));
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) EXPECT_EQ(line.rfind("FN=", 0), 0u) << line;
    EXPECT_GT(lines, 0);
}

// The renderer is watched while it writes: the song it reads and the file it
// writes are on descriptors of their own.
TEST(ClosedStreams, TheRenderersFilesTakeNoStandardDescriptor) {
    TempDir dir;
    WriteSong(dir, "long.cmf", kEndlessScore);
    ProcessSpec launch = WithClosedStreams("<&- >&- 2>&-", PROGRAM_KORVANE_RENDER, {"long.cmf"});
    launch.cwd = dir.path().string();
    std::optional<int> lowest;
    launch.signal = SIGINT;
    launch.signal_when = [&] { return (lowest = LowestDescriptorInto(dir.path())).has_value(); };
    RunProcess(launch);
    ASSERT_TRUE(lowest.has_value());
    EXPECT_GT(*lowest, STDERR_FILENO);
}
