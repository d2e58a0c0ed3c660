// The player under the limits a system sets: too few processes for its
// threads, too little address space for them. Whatever it is refused, the
// run ends with status 0 or 1 and says why in lines of its own: never an
// abort in a thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "other_user.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

// A second of notes, and no sound server to be found.
const char* const kSecond = "ticks-per-second 96\ninstrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\nnote 0 0 C4 96\n";

void ExpectAnEndOfItsOwn(const ProcessResult& run, const std::string& what) {
    EXPECT_EQ(run.signal, 0) << what << ": " << run.err;
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << what << ": " << run.exit_code;
    if (run.exit_code == 1) {
        EXPECT_NE(run.err, "") << what;
    }
    for (std::string_view err = run.err; !err.empty();) {
        const std::string_view line = err.substr(0, err.find('\n'));
        err.remove_prefix(std::min(err.size(), line.size() + 1));
        EXPECT_TRUE(line.starts_with("FM driver: ") || line.starts_with("korvane: ")) << what << ": " << line;
    }
}

// As a user held to a few processes (threads count as processes): the
// music plays in silence with a line, or the start is refused with one.
TEST(PlayerUnderLimits, ThreadsTheSystemWillNotStartLeaveALineNeverAnAbort) {
    TempDir dir, nowhere;
    WriteSong(dir, "song.cmf", kSecond);
    std::vector<std::string> as_limited = {"/usr/bin/prlimit", "", PROGRAM_KORVANE};
    std::optional<OtherUser> other;
    if (geteuid() == 0) {
        other.emplace(std::vector<std::string>{PROGRAM_KORVANE}, std::vector<std::filesystem::path>{dir.path()});
        if (!other->why_not().empty())
            GTEST_SKIP() << "root is held to no limit on processes, and " << other->why_not();
        as_limited.back() = other->Copy(PROGRAM_KORVANE);
        const std::vector<std::string> command = other->Command();
        as_limited.insert(as_limited.begin(), command.begin(), command.end());
    }
    for (const int processes : {1, 2, 3, 4, 5}) {
        const std::string what = "ulimit -u " + std::to_string(processes);
        ProcessSpec launch{.program = as_limited.front(), .cwd = dir.path().string()};
        launch.args.assign(as_limited.begin() + 1, as_limited.end());
        *(launch.args.end() - 2) = "--nproc=" + std::to_string(processes);
        launch.args.push_back("song.cmf");
        // The leak check at the end of a sanitized run needs a thread of its own.
        launch.env = {{"ASAN_OPTIONS", "detect_leaks=0"},
                      {"PULSE_SERVER", "unix:" + (nowhere.path() / "none").string()},
                      {"XDG_RUNTIME_DIR", nowhere.path().string()},
                      {"SDL_AUDIODRIVER", "pulseaudio"}};
        ExpectAnEndOfItsOwn(RunProcess(launch), what);
    }
}

// With little address space for its threads' stacks and its libraries.
TEST(PlayerUnderLimits, AddressSpaceTheSystemWillNotGiveLeavesALineNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitized program needs terabytes of address space for its shadow memory";
#endif
    TempDir dir, nowhere;
    WriteSong(dir, "song.cmf", kSecond);
    for (const int megabytes : {8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 64}) {
        const std::string what = "ulimit -v " + std::to_string(megabytes * 1024);
        const ProcessResult run =
            RunProcess({.program = "/usr/bin/prlimit",
                        .args = {"--as=" + std::to_string(megabytes * 1024 * 1024), PROGRAM_KORVANE, "song.cmf"},
                        .env = {{"PULSE_SERVER", "unix:" + (nowhere.path() / "none").string()},
                                {"XDG_RUNTIME_DIR", nowhere.path().string()}},
                        .cwd = dir.path().string()});
        ExpectAnEndOfItsOwn(run, what);
    }
}

}  // namespace
