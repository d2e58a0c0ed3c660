// Names a careless or a hostile user gives, through both programs: the
// player and korvane-render take each the same way, by its DOS form (an
// alias where DOS refuses the name as it stands), and play or render the
// very file it names; korvane-render's lines show the name with its control
// bytes made visible.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

struct HostileName {
    std::string name;   // as the user types it
    std::string shown;  // in korvane-render's line
};

std::vector<HostileName> TheNames() {
    std::string deep;  // one-letter folders, which have no shorter alias
    for (int i = 0; i < 38; ++i) deep += "d/";
    return {
        {"tab\t.cmf", "tab?.cmf"},
        {"new\nline.cmf", "new?line.cmf"},
        {"cr\r.cmf", "cr?.cmf"},
        {"esc\x1b[2J.cmf", "esc?[2J.cmf"},
        {"star*.cmf", "star*.cmf"},
        {"what?.cmf", "what?.cmf"},
        {"bell\x07.cmf", "bell?.cmf"},
        {"del\x7f.cmf", "del?.cmf"},
        {"csi\xc2\x9b"
         "2J.cmf",
         "csi?2J.cmf"},  // U+009B, a C1 control
        {"not utf-8 \xff.cmf", "not utf-8 \xff.cmf"},
        {"a blank.cmf", "a blank.cmf"},
        {"back\\slash.cmf", "back\\slash.cmf"},
        {"a:colon.cmf", "a:colon.cmf"},
        {"quote\".cmf", "quote\".cmf"},
        {"$(touch pwned).cmf", "$(touch pwned).cmf"},
        {"con.cmf", "con.cmf"},
        {".hidden.cmf", ".hidden.cmf"},
        {"./-dash.cmf", "./-dash.cmf"},
        {deep + "songlong.cmf", deep + "songlong.cmf"},
    };
}

// A song of its own for each name: its clock rate tells which one a load
// handed the driver.
constexpr int TicksPerSecond(size_t i) { return 100 + int(i); }

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < names_.size(); ++i) {
            WriteSong(dir_, names_[i].name,
                      "ticks-per-second " + std::to_string(TicksPerSecond(i)) +
                          "\ninstrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\nnote 0 0 C4 8\n");
            args_.push_back(names_[i].name);
        }
    }

    TempDir dir_;
    const std::vector<HostileName> names_ = TheNames();
    std::vector<std::string> args_;
};

}  // namespace

// Each song is loaded and started in turn, its own: the clock divisor of
// each start is its song's, and no name gets an Open line.
TEST_F(HostileNames, ThePlayerPlaysEach) {
    const std::string log = (dir_.path() / "driver.log").string();
    ProcessSpec launch{.program = PROGRAM_KORVANE, .args = args_, .cwd = dir_.path().string()};
    launch.env = {{"KORVANE_AUDIO", "none"}, {"KORVANE_SPEED", "8"}, {"KORVANE_FMDRV_LOG", log}};
    const ProcessResult run = RunProcess(launch);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Hope the rest of your ")) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line, the farewell:\n" << run.out;
    std::vector<unsigned> divisors;
    std::istringstream calls(ReadFile(log));
    for (std::string line; std::getline(calls, line);) {
        unsigned divisor = 0;
        if (std::sscanf(line.c_str(), "FN=4 AX=%4X", &divisor) == 1) divisors.push_back(divisor);
    }
    std::vector<unsigned> expected;
    for (size_t i = 0; i < names_.size(); ++i) expected.push_back(unsigned(1193180 / TicksPerSecond(i)));
    EXPECT_EQ(divisors, expected);
}

TEST_F(HostileNames, KorvaneRenderRendersEach) {
    ProcessSpec launch{.program = PROGRAM_KORVANE_RENDER, .args = args_, .cwd = dir_.path().string()};
    const ProcessResult run = RunProcess(launch);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string expected;
    for (const HostileName& n : names_) {
        const std::string stem = n.shown.substr(0, n.shown.size() - 4);
        expected += n.shown + ": 0:01, written to " + stem + ".wav\n";
    }
    EXPECT_EQ(run.out, expected);
    for (const HostileName& n : names_) {
        const std::string wav = n.name.substr(0, n.name.size() - 4) + ".wav";
        EXPECT_GT(ReadFile(dir_.path() / wav).size(), 44u) << n.shown;
    }
}
