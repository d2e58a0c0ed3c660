#include "text/file_and_clock_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pc.h"
#include "platform/runtime/untyped_file.h"
#include "temp_dir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The three path functions and the extension part, for one path.
struct PathCase {
    std::string path;
    std::string drive, directory, base_name, extension;
};

std::string Repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// 67 characters of directory part that end in a character, not a backslash,
// then more directory, so the cut drops the final backslash.
const std::string kLongDirectory = "C:\\" + Repeat("ABCDEFGH\\", 7) + "XYZ\\";
// A directory part whose 67th character is a backslash.
const std::string kCutOnBackslash = "C:\\" + std::string(63, 'A') + "\\MORE\\";
// 255 characters in all, the name at the end.
const std::string kFullLengthDirectory = "D:\\" + Repeat("DIRECTORY\\", 23) + "MUSIC\\";
const std::string kFullLengthPath =
    kFullLengthDirectory + std::string(255 - kFullLengthDirectory.size() - 4, 'N') + ".CMF";

// Names a case in test output without a screenful of path.
void PrintTo(const PathCase& c, std::ostream* os) {
    if (c.path.size() <= 24)
        *os << '"' << c.path << '"';
    else
        *os << '"' << c.path.substr(0, 12) << "...\" (" << c.path.size() << " characters)";
}

class PathSplit : public testing::TestWithParam<PathCase> {};

TEST_P(PathSplit, GivesDriveDirectoryBaseNameAndExtension) {
    const PathCase& c = GetParam();
    const PString<255> path(c.path);
    EXPECT_EQ(FileDriveLetter(path).str(), c.drive);
    EXPECT_EQ(FileDirectory(path).str(), c.directory);
    EXPECT_EQ(FileBaseName(path).str(), c.base_name);
    EXPECT_EQ(PathPart(3, path).str(), c.extension);
    EXPECT_EQ(path.str(), c.path.substr(0, 255)) << "the argument is taken by value";
}

INSTANTIATE_TEST_SUITE_P(
    TextPaths, PathSplit,
    testing::Values(PathCase{"", "", "", "", ""}, PathCase{"C:\\MUSIC\\SONG.CMF", "C", "\\MUSIC", "SONG", ".CMF"},
                    PathCase{"c:\\music\\song.cmf", "C", "\\music", "song", ".cmf"},
                    PathCase{"C:\\SONG.CMF", "C", "\\", "SONG", ".CMF"},
                    PathCase{"C:SONG.CMF", "C", "", "SONG", ".CMF"},
                    PathCase{"\\MUSIC\\SONG.CMF", "", "\\MUSIC", "SONG", ".CMF"},
                    PathCase{"MUSIC\\SONG.CMF", "", "MUSIC", "SONG", ".CMF"},
                    PathCase{"SONG.CMF", "", "", "SONG", ".CMF"}, PathCase{"C:\\MUSIC\\", "C", "\\MUSIC", "", ""},
                    PathCase{"LONGFILENAME.CMF", "", "", "LONGFILE", ".CMF"}, PathCase{"A.B.CMF", "", "", "A", ".B.C"},
                    PathCase{"C:\\MU.SIC\\README", "C", "\\MU.SIC", "README", ""}, PathCase{".CMF", "", "", "", ".CMF"},
                    // Any character before a colon in second place counts as a drive.
                    PathCase{"1:SONG.CMF", "1", "", "SONG", ".CMF"},
                    PathCase{"MUSIC:SONG.CMF", "", "MUSIC:", "SONG", ".CMF"},
                    // A forward slash is an ordinary character.
                    PathCase{"C:/MUSIC/SONG.CMF", "C", "", "/MUSIC/S", ".CMF"},
                    PathCase{"music/song.cmf", "", "", "music/so", ".cmf"},
                    // The directory part is cut at 67 characters; the name is found
                    // before the cut and keeps its characters.
                    PathCase{kLongDirectory + "SONG.CMF", "C", kLongDirectory.substr(2, 65), "SONG", ".CMF"},
                    PathCase{kCutOnBackslash + "SONG.CMF", "C", kCutOnBackslash.substr(2, 64), "SONG", ".CMF"},
                    PathCase{kFullLengthPath, "D", kFullLengthPath.substr(2, 65), "NNNNNNNN", ".CMF"},
                    PathCase{std::string(251, 'N') + ".CMF", "", "", "NNNNNNNN", ".CMF"},
                    // Longer than a counted string: only the first 255 characters count.
                    PathCase{std::string(300, 'N') + ".CMF", "", "", "NNNNNNNN", ""}));

TEST(TextPaths, PathPartWithAnUnknownSelectorGivesNothing) {
    EXPECT_EQ(PathPart(0, "C:\\MUSIC\\SONG.CMF").str(), "");
    EXPECT_EQ(PathPart(4, "C:\\MUSIC\\SONG.CMF").str(), "");
    EXPECT_EQ(PathPart(1, "C:\\MUSIC\\SONG.CMF").str(), "C:\\MUSIC\\");
}

// A PC booted fresh for each test, with a temporary directory as drive D:
// and a clock the test sets.
class TextOnPc : public testing::Test {
protected:
    void TearDown() override { AttachPc(nullptr); }

    void Boot() {
        BootOptions options;
        options.dos.drives['D'] = dir_.path().string();
        options.dos.clock = [this] { return now_; };
        pc_ = std::make_unique<Pc>(options);
        AttachPc(pc_.get());
    }

    void MakeFile(const std::string& name, size_t bytes) {
        std::ofstream(dir_.path() / name, std::ios::binary) << std::string(bytes, 'x');
    }

    TempDir dir_;
    DateTime now_;
    std::unique_ptr<Pc> pc_;
};

using TextFileSize = TextOnPc;

TEST_F(TextFileSize, IsTheLengthInBytesOfAFileThatOpens) {
    MakeFile("SONG.CMF", 640);
    MakeFile("EMPTY.CMF", 0);
    // Read-only for everyone: it opens all the same, and its writes would be refused.
    MakeFile("LOCKED.CMF", 640);
    fs::permissions(dir_.path() / "LOCKED.CMF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir_.path() / "MUSIC");
    MakeFile("MUSIC/deep.cmf", 70000);
    Boot();

    EXPECT_EQ(FileSizeOf("D:\\SONG.CMF"), 640);
    EXPECT_EQ(FileSizeOf("d:\\song.cmf"), 640);
    EXPECT_EQ(FileSizeOf("D:\\EMPTY.CMF"), 0);
    EXPECT_EQ(FileSizeOf("D:\\LOCKED.CMF"), 640);
    EXPECT_EQ(FileSizeOf("D:\\MUSIC\\DEEP.CMF"), 70000);
    EXPECT_EQ(FileSizeOf(PString<255>((dir_.path() / "SONG.CMF").string())), 640);
}

TEST_F(TextFileSize, IsMinusOneForAnythingThatDoesNotOpen) {
    fs::create_directory(dir_.path() / "MUSIC");
    Boot();

    for (const char* name : {"D:\\MISSING.CMF", "D:\\NOWHERE\\SONG.CMF", "D:\\MUSIC", "Q:\\SONG.CMF"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSizeOf(name), -1);
        EXPECT_EQ(IOResult(), 0) << "the result code is left cleared";
    }
}

TEST_F(TextFileSize, ClosesWhatItOpensAndKeepsTheAutomaticStopOn) {
    MakeFile("SONG.CMF", 640);
    Boot();
    // Far more than the DOS handle table holds: every open is closed again.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(FileSizeOf("D:\\SONG.CMF"), 640) << "call " << i;
    EXPECT_EQ(FileSizeOf("D:\\MISSING.CMF"), -1);
    EXPECT_TRUE(pc_->runtime.io_checks);
}

TEST_F(TextFileSize, OpensALongNameUnderItsFirst79Characters) {
    const std::string directory = dir_.path().string() + "/";
    ASSERT_LT(directory.size(), 70u);
    const std::string name79 = std::string(79 - directory.size(), 'L');
    MakeFile(name79, 12);
    Boot();
    EXPECT_EQ(FileSizeOf(PString<255>(directory + name79 + "MORE.CMF")), 12);
}

TEST_F(TextFileSize, OfAnEmptyNameIsThatOfStandardInput) {
    Boot();
    EXPECT_EQ(FileSizeOf(""), 0);
    EXPECT_EQ(FileSizeOf(""), 0) << "standard input stays usable";
}

using TextClock = TextOnPc;

struct ClockCase {
    uint8_t hour, minute, second;
    std::string text;
};

// Every hour once, and minutes and seconds with and without their zero.
TEST_F(TextClock, ReadsTheTimeOfDayOnTheTwelveHourClock) {
    const ClockCase cases[] = {
        {0, 7, 8, "12:07:08 a.m."},    {1, 7, 8, "1:07:08 a.m."},     {2, 7, 8, "2:07:08 a.m."},
        {3, 7, 8, "3:07:08 a.m."},     {4, 7, 8, "4:07:08 a.m."},     {5, 7, 8, "5:07:08 a.m."},
        {6, 7, 8, "6:07:08 a.m."},     {7, 7, 8, "7:07:08 a.m."},     {8, 7, 8, "8:07:08 a.m."},
        {9, 7, 8, "9:07:08 a.m."},     {10, 7, 8, "10:07:08 a.m."},   {11, 7, 8, "11:07:08 a.m."},
        {12, 7, 8, "12:07:08 p.m."},   {13, 7, 8, " 1:07:08 p.m."},   {14, 7, 8, " 2:07:08 p.m."},
        {15, 7, 8, " 3:07:08 p.m."},   {16, 7, 8, " 4:07:08 p.m."},   {17, 7, 8, " 5:07:08 p.m."},
        {18, 7, 8, " 6:07:08 p.m."},   {19, 7, 8, " 7:07:08 p.m."},   {20, 7, 8, " 8:07:08 p.m."},
        {21, 7, 8, " 9:07:08 p.m."},   {22, 7, 8, "10:07:08 p.m."},   {23, 7, 8, "11:07:08 p.m."},
        {0, 0, 0, "12:00:00 a.m."},    {10, 10, 10, "10:10:10 a.m."}, {11, 59, 59, "11:59:59 a.m."},
        {12, 0, 0, "12:00:00 p.m."},   {12, 30, 0, "12:30:00 p.m."},  {21, 9, 5, " 9:09:05 p.m."},
        {22, 10, 10, "10:10:10 p.m."}, {23, 59, 59, "11:59:59 p.m."},
    };
    Boot();
    for (const ClockCase& c : cases) {
        now_.hour = c.hour;
        now_.minute = c.minute;
        now_.second = c.second;
        now_.hundredths = 99;
        EXPECT_EQ(TimeOfDayText().str(), c.text) << int(c.hour) << ":" << int(c.minute) << ":" << int(c.second);
    }
}

}  // namespace
