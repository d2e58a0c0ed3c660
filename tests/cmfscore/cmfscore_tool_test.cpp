#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cmf_score.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CmfScoreTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "cmfscore-XXXXXX").string();
        dir_ = mkdtemp(name.data());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    // Runs the tool with `args`; returns its exit status and fills `output` with stdout and stderr.
    int Run(const std::string& args, std::string& output) const {
        const char* build = std::getenv("KORVANE_BUILD_DIR");
        const std::string command = std::string(build ? build : ".") + "/cmfscore " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        output.clear();
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(CmfScoreTool, WritesTheCompiledSong) {
    const std::string score = "title \"T\"\nnote 0 0 C4 48 100\n";
    const fs::path in = Write("song.score", score), out = dir_ / "song.cmf";
    std::string output;
    EXPECT_EQ(Run(in.string() + " " + out.string(), output), 0) << output;
    EXPECT_EQ(output, "");
    const std::vector<uint8_t> expected = cmfscore::CompileScore(score).bytes;
    EXPECT_EQ(ReadFile(out), std::string(expected.begin(), expected.end()));
    EXPECT_FALSE(fs::exists(dir_ / "song.cmf.part"));
}

TEST_F(CmfScoreTool, ABadScoreFailsWithItsLineAndWritesNothing) {
    const fs::path in = Write("bad.score", "note 0 0 C4 48\nnote 0 99 C4 48\n"), out = dir_ / "bad.cmf";
    std::string output;
    EXPECT_EQ(Run(in.string() + " " + out.string(), output), 1);
    EXPECT_EQ(output, "cmfscore: " + in.string() + ": line 2: channel 99 is out of range 0-15\n");
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(Run((dir_ / "missing.score").string() + " " + out.string(), output), 1);
    EXPECT_THAT(output, HasSubstr("cannot read"));
    EXPECT_EQ(Run(in.string() + " " + (dir_ / "no" / "such" / "dir.cmf").string(), output), 1);
}

TEST_F(CmfScoreTool, BadUsageExitsWith2) {
    std::string output;
    EXPECT_EQ(Run("", output), 2);
    EXPECT_THAT(output, HasSubstr("usage: cmfscore SCORE OUT.cmf"));
    const fs::path in = Write("song.score", "note 0 0 C4 48\n");
    EXPECT_EQ(Run(in.string(), output), 2);
    EXPECT_EQ(Run(in.string() + " " + in.string(), output), 2) << "the score would be overwritten";
    EXPECT_EQ(ReadFile(in), "note 0 0 C4 48\n");
}

// The demo songs are committed both as scores and as the files they compile to.
TEST(CmfScoreExamples, EachCommittedSongMatchesItsScore) {
    int songs = 0;
    for (const auto& entry : fs::directory_iterator(KORVANE_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".score") continue;
        ++songs;
        fs::path cmf = entry.path();
        cmf.replace_extension(".cmf");
        const cmfscore::Result r = cmfscore::CompileScore(ReadFile(entry.path()));
        ASSERT_EQ(r.error, "") << entry.path();
        ASSERT_TRUE(fs::exists(cmf)) << cmf;
        EXPECT_TRUE(ReadFile(cmf) == std::string(r.bytes.begin(), r.bytes.end()))
            << cmf << " is stale: rebuild it with the cmfscore_examples target";
    }
    EXPECT_GE(songs, 2);
    EXPECT_TRUE(fs::exists(fs::path(KORVANE_EXAMPLES_DIR) / "ode-to-joy.cmf"));
}
