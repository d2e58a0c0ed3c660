// Host names as the program gets them and as DOS opens them again: code
// page 437 for UTF-8, and short aliases where a name cannot stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/short_names.h"
#include "platform/pc.h"
#include "temp_dir.h"

using namespace platform;

namespace {

TEST(ShortNames, AreMadeAsVfatMadeThem) {
    const std::vector<std::string> folder = {
        "song.cmf",  "Song2.CMF",  "my song.cmf",  "my  song.cmf", "MYSONG~3.CMF",    "mysong-long.cmf",
        "prn.cmf",   "con",        ".hidden.cmf",  "a.b.c.cmf",    "M\u00fcller.cmf", "\u65e5.cmf",
        "tab\t.cmf", "x[1]+y.cmf", "longext.cmfx", "\xff.cmf",     "long name.cmf",   "long name.txt",
    };
    // clang-format off
    const std::map<std::string, std::string> expected = {
        {"my  song.cmf", "MYSONG~1.CMF"},  // byte order: the blank before the 's'
        {"my song.cmf", "MYSONG~2.CMF"},
        {"mysong-long.cmf", "MYSONG~4.CMF"},  // ~3 is a real name's
        {"prn.cmf", "PRN~1.CMF"},
        {"con", "CON~1"},
        {".hidden.cmf", "HIDDEN~1.CMF"},
        {"a.b.c.cmf", "ABC~1.CMF"},
        {"\u65e5.cmf", "_~1.CMF"},
        {"tab\t.cmf", "TAB_~1.CMF"},
        {"x[1]+y.cmf", "X_1__Y~1.CMF"},
        {"longext.cmfx", "LONGEX~1.CMF"},
        {"\xff.cmf", "_~2.CMF"},
        {"long name.cmf", "LONGNA~1.CMF"},  // tails are counted for each extension
        {"long name.txt", "LONGNA~1.TXT"},
    };
    // clang-format on
    EXPECT_EQ(FolderAliases(folder), expected);

    for (const char* name : {"SONG.CMF", "song.cmf", "A", "M\x81LLER.CMF", "12345678.123", "~$%!.{}"}) {
        EXPECT_TRUE(IsShortName(name)) << name;
    }
    for (const char* name : {"123456789.CMF", "A.1234", "A.B.C", ".CMF", "A B.CMF", "NUL.TXT", "COM1", "A.", ""}) {
        EXPECT_FALSE(IsShortName(name)) << name;
    }
}

class DosNames : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        pc_.reset();
        std::filesystem::current_path(old_cwd_);
    }

    // A file that holds its own name, so that what opens tells which it is.
    void File(const std::string& name) const { dir_.Write(name, std::vector<uint8_t>(name.begin(), name.end())); }
    // `run`: the folders' names as the run has read them, for another
    // machine of one run; a new run's by default.
    std::vector<std::string> Boot(std::vector<std::string> arguments,
                                  std::shared_ptr<FolderNames> run = std::make_shared<FolderNames>()) {
        BootOptions options;
        options.dos.arguments = std::move(arguments);
        options.dos.folder_names = std::move(run);
        options.dos.drives = drives_;
        pc_ = std::make_unique<Pc>(std::move(options));
        return pc_->dos.parameters();
    }
    // The bytes of the file a DOS name opens for reading and writing, or
    // "error N".
    std::string Opened(const std::string& dos_name) const {
        Memory& m = pc_->machine.memory();
        for (size_t i = 0; i < dos_name.size(); ++i) m.Write8(FarPtr{0x2000, uint16_t(i)}, uint8_t(dos_name[i]));
        m.Write8(FarPtr{0x2000, uint16_t(dos_name.size())}, 0);
        Registers r;
        r.ax = 0x3D02;
        r.ds = 0x2000;
        pc_->machine.Intr(0x21, r);
        if (r.carry) return "error " + std::to_string(r.ax);
        const uint16_t handle = r.ax;
        r = Registers{};
        r.set_ah(0x3F);
        r.bx = handle;
        r.cx = 0x1000;
        r.ds = 0x3000;
        pc_->machine.Intr(0x21, r);
        std::string bytes;
        for (uint16_t i = 0; i < r.ax; ++i) bytes += char(m.Read8(FarPtr{0x3000, i}));
        r = Registers{};
        r.set_ah(0x3E);
        r.bx = handle;
        pc_->machine.Intr(0x21, r);
        return bytes;
    }

    TempDir dir_;
    std::map<char, std::string> drives_;  // mapped by settings
    std::filesystem::path old_cwd_;
    std::unique_ptr<Pc> pc_;
};

}  // namespace

TEST_F(DosNames, HostNamesReachTheProgramAndOpenAgain) {
    std::filesystem::create_directory(dir_.path() / "my songs");
    std::filesystem::create_directory(dir_.path() / "sub");
    // Over 79 characters: the first folders that have shorter aliases take
    // them, till the path fits.
    const std::string deep = "a folder with a long name/" + std::string(40, 'f') + "/" + std::string(30, 'g') +
                             "/the song of the long path.cmf";
    const struct Case {
        std::string host_name;  // a file that holds this name
        std::string dos_name;   // what the program gets
    } cases[] = {
        {"song.cmf", "song.cmf"},  // fine as it was, and unchanged
        {"Long-Name_Song.cmf", "Long-Name_Song.cmf"},
        {"sub/../other.cmf", "sub\\..\\other.cmf"},
        {"my song.cmf", "MYSONG~1.CMF"},
        {"my\tsong.cmf", "MY_SON~1.CMF"},
        {std::string(96, 'h') + ".cmf", "HHHHHH~1.CMF"},  // too long to open as it stands
        {"con.cmf", "CON~1.CMF"},
        {"aux.cmf", "AUX~1.CMF"},
        {"nul.cmf", "NUL~1.CMF"},
        {"prn.cmf", "PRN~1.CMF"},
        {"com1.cmf", "COM1~1.CMF"},
        {"lpt1.cmf", "LPT1~1.CMF"},
        {".hidden.cmf", "HIDDEN~1.CMF"},
        {"M\u00fcller.cmf", "M\x81ller.cmf"},
        {"\u65e5\u672c.cmf", "__~1.CMF"},  // no such characters in code page 437
        {"a:b.cmf", "A_B~1.CMF"},
        {"sub/back\\slash.cmf", "sub\\BACK_S~1.CMF"},
        {"my songs/song.cmf", "MYSONG~1\\song.cmf"},
        {deep, "AFOLDE~1\\FFFFFF~1\\" + std::string(30, 'g') + "\\THESON~1.CMF"},
    };
    std::vector<std::string> arguments;
    for (const Case& c : cases) {
        File(c.host_name);
        arguments.push_back(c.host_name);
    }
    // The same song by its absolute path, the test's folder (wherever it
    // is) before it: shortened as far as it must be, and the same file.
    arguments.push_back((dir_.path() / deep).string());

    const std::vector<std::string> parameters = Boot(arguments);
    ASSERT_EQ(parameters.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].host_name);
        EXPECT_EQ(parameters[i], cases[i].dos_name);
        EXPECT_EQ(Opened(parameters[i]), cases[i].host_name);
    }
    const std::string& shortened = parameters.back();
    EXPECT_LE(shortened.size(), kLongestPath) << shortened;
    EXPECT_TRUE(shortened.ends_with("\\THESON~1.CMF")) << shortened;
    EXPECT_EQ(Opened(shortened), deep);
}

// An alias names its file for the whole run, even when the folder gains a
// name that would take it now, on every machine of the run; and an alias
// the user types opens its file.
TEST_F(DosNames, AliasesKeepNamingTheirFiles) {
    File("my song.cmf");
    File("mysong .cmf");
    const auto run = std::make_shared<FolderNames>();
    ASSERT_EQ(Boot({"my song.cmf"}, run), std::vector<std::string>{"MYSONG~1.CMF"});
    File(" mysong.cmf");  // first in byte order, with the same basis
    EXPECT_EQ(Opened("MYSONG~1.CMF"), "my song.cmf");
    EXPECT_EQ(Opened("mysong~1.cmf"), "my song.cmf");
    // Another machine of the run, as the render tool boots one for each song.
    EXPECT_EQ(Boot({"my song.cmf", "mysong .cmf"}, run), (std::vector<std::string>{"MYSONG~1.CMF", "MYSONG~2.CMF"}));
    EXPECT_EQ(Opened("MYSONG~2.CMF"), "mysong .cmf");

    // A new run: the folder as it is now.
    ASSERT_EQ(Boot({"MYSONG~2.CMF"}), std::vector<std::string>{"MYSONG~2.CMF"});
    EXPECT_EQ(Opened("MYSONG~2.CMF"), "my song.cmf");
    EXPECT_EQ(Opened("MYSONG~3.CMF"), "mysong .cmf");
    EXPECT_EQ(Opened("MYSONG~1.CMF"), " mysong.cmf");
    EXPECT_EQ(Opened("MYSONG~4.CMF"), "error 2");
}

// A path too long for DOS even with its folders' aliases (one-letter folders
// have none) would open whatever its first 79 characters name: its folder
// gets a drive of its own, one a setting maps there or the first free from
// D:, so the program opens the very file. A name nothing brings within 79
// characters is refused.
TEST_F(DosNames, APathTooLongForDosGetsADriveOfItsOwn) {
    std::string deep, other_deep;
    for (int i = 0; i < 38; ++i) {
        deep += "d/";
        other_deep += "e/";
    }
    ASSERT_GT(deep.size() + std::string("songlong.cmf").size(), kLongestPath);
    File(deep + "son");  // what the first 79 characters of the song's name name
    for (const std::string& name : {deep + "songlong.cmf", deep + "my song.cmf", other_deep + "tune.cmf"}) File(name);
    std::filesystem::create_directory(dir_.path() / "elsewhere");
    drives_ = {{'D', (dir_.path() / "elsewhere").string()}, {'F', (dir_.path() / other_deep).string()}};
    const struct {
        std::string host_name, dos_name, opens;
    } cases[] = {
        {deep + "songlong.cmf", "E:\\songlong.cmf", deep + "songlong.cmf"},
        {deep + "my song.cmf", "E:\\MYSONG~1.CMF", deep + "my song.cmf"},  // the same folder, the same drive
        {(dir_.path() / deep / "songlong.cmf").string(), "E:\\songlong.cmf", deep + "songlong.cmf"},
        {deep + "missing.cmf", "E:\\missing.cmf", "error 2"},
        {other_deep + "tune.cmf", "F:\\tune.cmf", other_deep + "tune.cmf"},  // the setting's drive
    };
    std::vector<std::string> arguments;
    for (const auto& c : cases) arguments.push_back(c.host_name);
    const std::vector<std::string> parameters = Boot(arguments);
    ASSERT_EQ(parameters.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].host_name);
        EXPECT_EQ(parameters[i], cases[i].dos_name);
        EXPECT_EQ(Opened(parameters[i]), cases[i].opens);
    }

    for (const std::string& name : {deep + std::string(80, 'n') + ".cmf", std::string(300, 'n') + ".cmf"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Boot({name}), std::length_error);
    }
}
