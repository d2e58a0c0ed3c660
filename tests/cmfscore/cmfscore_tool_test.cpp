// The cmfscore tool run as a user runs it: the file it writes, its message
// and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

class CmfScoreTool : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_.path() / name, std::ios::binary) << text;
        return dir_.path() / name;
    }

    // Runs the tool; what it wrote to either stream goes to `output`.
    int Run(std::vector<std::string> args, std::string& output) const {
        const ProcessResult r = RunProcess({.program = PROGRAM_CMFSCORE, .args = std::move(args)});
        output = r.out + r.err;
        return r.exit_code;
    }

    TempDir dir_;
};

}  // namespace

TEST_F(CmfScoreTool, WritesTheCompiledSong) {
    const std::string score = "title \"T\"\nnote 0 0 C4 48 100\n";
    const fs::path in = Write("song.score", score), out = dir_.path() / "song.cmf";
    std::string output;
    EXPECT_EQ(Run({in, out}, output), 0) << output;
    EXPECT_EQ(output, "");
    const std::vector<uint8_t> expected = CompiledSong(score);
    EXPECT_EQ(ReadFile(out), std::string(expected.begin(), expected.end()));
    EXPECT_FALSE(fs::exists(dir_.path() / "song.cmf.part"));
}

TEST_F(CmfScoreTool, ABadScoreFailsWithItsLineAndWritesNothing) {
    const fs::path in = Write("bad.score", "note 0 0 C4 48\nnote 0 99 C4 48\n"), out = dir_.path() / "bad.cmf";
    std::string output;
    EXPECT_EQ(Run({in, out}, output), 1);
    EXPECT_EQ(output, "cmfscore: " + in.string() + ": line 2: channel 99 is out of range 0-15\n");
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(Run({dir_.path() / "missing.score", out}, output), 1);
    EXPECT_THAT(output, HasSubstr("cannot read"));
    EXPECT_EQ(Run({in, dir_.path() / "no" / "such" / "dir.cmf"}, output), 1);
}

TEST_F(CmfScoreTool, BadUsageExitsWith2) {
    std::string output;
    EXPECT_EQ(Run({}, output), 2);
    EXPECT_THAT(output, HasSubstr("usage: cmfscore SCORE OUT.cmf"));
    const fs::path in = Write("song.score", "note 0 0 C4 48\n");
    EXPECT_EQ(Run({in}, output), 2);
    EXPECT_EQ(Run({in, in}, output), 2) << "the score would be overwritten";
    EXPECT_EQ(ReadFile(in), "note 0 0 C4 48\n");
}
