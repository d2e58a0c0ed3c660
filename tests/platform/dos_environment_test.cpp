#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/command_line.h"
#include "platform/dos/environment.h"
#include "platform/dos/host_paths.h"
#include "platform/pc.h"
#include "temp_dir.h"

using namespace platform;

TEST(Environment, LooksUpTheDosWay) {
    const std::string long_value(300, 'v');
    const std::string long_name(40, 'N');
    Environment env({"sound=lower", "SOUNDS=wrong", "SOUND=C:\\SB16", "BLASTER=A220 I5 D1 T3", "LONG=" + long_value,
                     long_name.substr(0, 31) + "=cut", "EMPTY="});
    EXPECT_EQ(env.Lookup("sound"), "C:\\SB16");  // upper-cased, and "NAME=" must follow whole
    EXPECT_EQ(env.Lookup("Blaster"), "A220 I5 D1 T3");
    EXPECT_EQ(env.Lookup("LONG"), long_value.substr(0, 255));
    EXPECT_EQ(env.Lookup(long_name), "cut");  // only the first 31 characters of the name count
    EXPECT_EQ(env.Lookup("EMPTY"), "");
    EXPECT_EQ(env.Lookup("MISSING"), "");
}

// The host's UTF-8 turned into code page 437, one byte a character, so no
// cut falls inside one; what the code page lacks, or what is not UTF-8,
// reads '?'.
TEST(Environment, ArrivesInCodePage437) {
    const std::string long_value = "C:\\" + std::string(251, 'a') + "\u00fc\u00fc";
    Environment env({"SOUND=C:\\M\u00fcsic", "BLASTER=A220 \u65e5", "RAW=\xfc!", "LONG=" + long_value});
    EXPECT_EQ(env.Lookup("SOUND"), "C:\\M\x81sic");
    EXPECT_EQ(env.Lookup("BLASTER"), "A220 ?");
    EXPECT_EQ(env.Lookup("RAW"), "?!");
    EXPECT_EQ(env.Lookup("LONG"), "C:\\" + std::string(251, 'a') + "\x81");
}

// Names that name no host file, as they stand.
TEST(CommandLine, JoinsAndSplitsAtControlCharactersWithoutQuoting) {
    using V = std::vector<std::string>;
    HostFileSystem host;
    EXPECT_EQ(SplitCommandLine({}, host), V{});
    EXPECT_EQ(SplitCommandLine({"a.cmf", "b.cmf"}, host), (V{"a.cmf", "b.cmf"}));
    EXPECT_EQ(SplitCommandLine({"my song.cmf"}, host), (V{"my", "song.cmf"}));
    EXPECT_EQ(SplitCommandLine({"\"q u\"", "", "x\ty\x01z"}, host), (V{"\"q", "u\"", "x", "y", "z"}));
    // A program opens the first 79 characters of a name: a longer parameter,
    // which might open another file, is refused.
    EXPECT_EQ(SplitCommandLine({std::string(79, 'n')}, host), V{std::string(79, 'n')});
    EXPECT_EQ(SplitCommandLine({std::string(60, 'a') + " " + std::string(60, 'b')}, host),
              (V{std::string(60, 'a'), std::string(60, 'b')}));
    EXPECT_THROW(SplitCommandLine({std::string(80, 'n')}, host), std::length_error);
    // Bytes above 127 are characters, in code page 437.
    EXPECT_EQ(SplitCommandLine({"\u00e9t\u00e9"}, host), V{"\x82t\x82"});
}

// Host paths reach the program as a DOS shell hands paths on.
TEST(CommandLine, HostPathsArriveInDosForm) {
    using V = std::vector<std::string>;
    HostFileSystem host;
    EXPECT_EQ(SplitCommandLine({"../song.cmf", "./a.cmf", "music/b.cmf", "MUSIC\\C.CMF"}, host),
              (V{"..\\song.cmf", ".\\a.cmf", "music\\b.cmf", "MUSIC\\C.CMF"}));
    // An absolute host path is on drive C:, the host's root; only an argument's first character makes it so.
    EXPECT_EQ(SplitCommandLine({"/tmp/x/song.cmf", "/", "C:/m/s.cmf", "a /b"}, host),
              (V{"C:\\tmp\\x\\song.cmf", "C:\\", "C:\\m\\s.cmf", "a", "\\b"}));
}

TEST(DosClock, DateAndTimeComeFromTheClock) {
    BootOptions options;
    options.dos.clock = [] {
        DateTime d;
        d.year = 2026;
        d.month = 12;
        d.day = 25;
        d.day_of_week = 5;
        d.hour = 23;
        d.minute = 59;
        d.second = 58;
        d.hundredths = 99;
        return d;
    };
    auto pc = std::make_unique<Pc>(std::move(options));
    Registers r;
    r.set_ah(0x2A);
    pc->machine.Intr(0x21, r);
    EXPECT_EQ(r.cx, 2026);
    EXPECT_EQ(r.dh(), 12);
    EXPECT_EQ(r.dl(), 25);
    EXPECT_EQ(r.al(), 5);
    r = {};
    r.set_ah(0x2C);
    pc->machine.Intr(0x21, r);
    EXPECT_EQ(r.ch(), 23);
    EXPECT_EQ(r.cl(), 59);
    EXPECT_EQ(r.dh(), 58);
    EXPECT_EQ(r.dl(), 99);
}

// A drive setting maps a letter to a host directory; one not understood maps
// nothing and is named, with what was done instead.
TEST(DriveMappings, MapDirectoriesAndNameEverySettingNotUnderstood) {
    TempDir dir;
    dir.Write("file", {'x'});
    const std::string folder = dir.path().string(), file = (dir.path() / "file").string();
    std::vector<std::string> notices;
    const std::map<char, std::string> drives = DriveMappings(
        {"KORVANE_DRIVE_D=" + folder, "KORVANE_DRIVE_e=" + folder, "KORVANE_DRIVE_F=/nonexistent",
         "KORVANE_DRIVE_G=" + file, "KORVANE_DRIVE_C=" + folder, "KORVANE_DRIVE_DD=" + folder,
         "KORVANE_DRIVE_1=" + folder, "KORVANE_DRIVE_=" + folder, "KORVANE_DRIVE_H=", "KORVANE_DRIVES=x", "PATH=/bin"},
        notices);
    EXPECT_EQ(drives, (std::map<char, std::string>{{'D', folder}, {'E', folder}}));
    const auto line = [](const std::string& setting, const char* why, const char* instead) {
        return "DOS: " + setting + " is not understood (" + why + "); " + instead + ".";
    };
    const char* const kOneLetter = "one drive letter A-Z after KORVANE_DRIVE_";
    EXPECT_EQ(
        notices,
        (std::vector<std::string>{
            line("KORVANE_DRIVE_F=/nonexistent", "a host directory: No such file or directory", "there is no drive F:"),
            line("KORVANE_DRIVE_G=" + file, "a host directory: Not a directory", "there is no drive G:"),
            line("KORVANE_DRIVE_C=" + folder, "C: is always the host root", "C: stays the host root"),
            line("KORVANE_DRIVE_DD=" + folder, kOneLetter, "no drive was mapped"),
            line("KORVANE_DRIVE_1=" + folder, kOneLetter, "no drive was mapped"),
            line("KORVANE_DRIVE_=" + folder, kOneLetter, "no drive was mapped"),
        }));
}
