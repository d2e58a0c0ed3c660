#include "screen/screen_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "painted_page.h"
#include "temp_dir.h"

using namespace platform;
using namespace painted_page;
namespace fs = std::filesystem;

namespace {

// What the fields should read, by field; empty texts leave the blank cells.
struct Fields {
    std::string name, size, drive, directory, date, start, port, irq, dma, sound;
};

// The painted picture with the field values where the screen writes them.
Page FilledPicture(const Fields& f) {
    Page page = Picture();
    page.Put(10, 5, f.name);
    page.Put(10, 6, f.size);
    page.Put(11, 7, f.drive);
    page.Put(15, 8, f.directory);
    page.Put(20, 16, f.date);
    page.Put(20, 18, f.start);
    page.Put(54, 5, f.port);
    page.Put(48, 6, f.irq);
    page.Put(62, 7, f.dma);
    page.Put(55, 8, f.sound);
    return page;
}

// A fresh PC per test: a temporary directory as drive D:, an environment
// and a clock the test sets, the screen painted.
class ScreenFields : public testing::Test {
protected:
    void SetUp() override {
        now_.hour = 14;
        now_.minute = 5;
        now_.second = 9;
        Today = SystemDate{2024, 12, 25, 3};
        ShownFileName = "";
    }
    void TearDown() override { AttachPc(nullptr); }

    void BootAndPaint() {
        BootOptions options;
        options.dos.drives['D'] = dir_.path().string();
        options.dos.environment = environment_;
        options.dos.clock = [this] { return now_; };
        pc_ = std::make_unique<Pc>(options);
        AttachPc(pc_.get());
        Paint();
    }

    // Writes the fields for `name` and reads the page back.
    Page FieldsFor(std::string_view name) {
        BootAndPaint();
        ShownFileName = name;
        WriteScreenFields();
        return ReadPage(*pc_);
    }

    void MakeFile(const std::string& name, size_t bytes) { dir_.Write(name, std::vector<uint8_t>(bytes, 'x')); }

    // The fields of a missing file D:\MUSIC\SONG.CMF with no sound card
    // settings, at the test's date and time.
    static Fields Plain() { return {"SONG", "-1", "D", "\\MUSIC", "12/25/2024", " 2:05:09 p.m.", "", "", "", ""}; }

    TempDir dir_;
    std::vector<std::string> environment_;
    DateTime now_;
    std::unique_ptr<Pc> pc_;
};

TEST_F(ScreenFields, FillEveryFieldForAFileInASubdirectory) {
    MakeFile("MUSIC/SONG.CMF", 640);
    environment_ = {"PATH=C:\\DOS", "BLASTER=A220 I5 D1 T3", "SOUND=C:\\SB16"};
    Fields expected = Plain();
    expected.size = "640";
    expected.port = "220";
    expected.irq = "5";
    expected.dma = "1";
    expected.sound = "C:\\SB16";
    EXPECT_EQ(Differences(FilledPicture(expected), FieldsFor("D:\\MUSIC\\SONG.CMF")), "");
}

struct ShownFileCase {
    std::string name;
    std::string base_name, size, drive, directory;
};

TEST_F(ScreenFields, DescribeTheShownFile) {
    MakeFile("MUSIC/SONG.CMF", 640);
    MakeFile("SONG.CMF", 0);
    MakeFile("CMF/GAMES/MUSIC/TUNE.CMF", 3);
    MakeFile("LOCKED.CMF", 640);
    fs::permissions(dir_.path() / "LOCKED.CMF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ShownFileCase cases[] = {
        {"D:\\MUSIC\\SONG.CMF", "SONG", "640", "D", "\\MUSIC"},
        {"D:\\SONG.CMF", "SONG", "0", "D", "\\"},
        // Drive C is the home drive and shows as "Current", like no drive.
        {"c:\\music\\song.cmf", "song", "-1", "Current", "\\music"},
        {"SONG.CMF", "SONG", "-1", "Current", "Current"},
        {"A:SONG.CMF", "SONG", "-1", "A", "Current"},
        // The directory keeps its first 12 characters, up to the box edge.
        {"D:\\CMF\\GAMES\\MUSIC\\TUNE.CMF", "TUNE", "3", "D", "\\CMF\\GAMES\\M"},
        {"D:\\MISSING.CMF", "MISSING", "-1", "D", "\\"},
        {"D:\\LOCKED.CMF", "LOCKED", "640", "D", "\\"},  // read-only
        {"D:\\MUSIC", "MUSIC", "-1", "D", "\\"},
        {"D:\\MUSIC\\", "", "-1", "D", "\\MUSIC"},
        // No file named: standard input opens, with nothing in it.
        {"", "", "0", "Current", "Current"},
    };
    for (const ShownFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fields expected = Plain();
        expected.name = c.base_name;
        expected.size = c.size;
        expected.drive = c.drive;
        expected.directory = c.directory;
        EXPECT_EQ(Differences(FilledPicture(expected), FieldsFor(c.name)), "");
    }
}

struct BlasterCase {
    std::optional<std::string> value;
    std::string port, irq, dma;
};

TEST_F(ScreenFields, ReadTheSoundCardSettingsFromBlasterByPosition) {
    const BlasterCase cases[] = {
        {"A220 I5 D1 T3", "220", "5", "1"},
        {"A220", "220", "", ""},
        {"A220 I10 D1", "220", "1", "D"},
        {"A330 D1 I7", "330", "1", "7"},
        {"A2", "2", "", ""},
        {"A", "", "", ""},
        {"", "", "", ""},
        {std::nullopt, "", "", ""},
    };
    for (const BlasterCase& c : cases) {
        SCOPED_TRACE(c.value.value_or("(not set)"));
        environment_.clear();
        if (c.value) environment_.push_back("BLASTER=" + *c.value);
        Fields expected = Plain();
        expected.port = c.port;
        expected.irq = c.irq;
        expected.dma = c.dma;
        EXPECT_EQ(Differences(FilledPicture(expected), FieldsFor("D:\\MUSIC\\SONG.CMF")), "");
    }
}

TEST_F(ScreenFields, WriteTheSoundPathWholeEvenPastTheBoxEdge) {
    const std::string paths[] = {
        "C:\\SB16",
        std::string(20, 'P'),   // up to the edge
        std::string(21, 'P'),   // over the edge in column 75
        std::string(27, 'P'),   // on into column 1 of row 9
        std::string(255, 'P'),  // as long as a value can be: into row 11
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        environment_ = {"SOUND=" + path};
        Fields expected = Plain();
        expected.sound = path;
        const Page page = FieldsFor("D:\\MUSIC\\SONG.CMF");
        EXPECT_EQ(Differences(FilledPicture(expected), page), "");
        EXPECT_EQ(pc_->machine.memory().Read8(kTextPage + 4000), 0);
    }
    // The cells a long path runs over keep their own colours.
    environment_ = {"SOUND=" + std::string(255, 'P')};
    const Page long_page = FieldsFor("D:\\MUSIC\\SONG.CMF");
    EXPECT_EQ(long_page.Character(75, 8), 'P');
    EXPECT_EQ(long_page.Attribute(75, 8), 0x74);
    EXPECT_EQ(long_page.Attribute(76, 8), 0x79);
    EXPECT_EQ(long_page.Character(1, 9), 'P');
    EXPECT_EQ(long_page.Character(69, 11), 'P');
    EXPECT_EQ(long_page.Character(70, 11), 0xB2);
}

struct DateCase {
    SystemDate today;
    std::string text;
};

TEST_F(ScreenFields, ShowTheDateAsMonthDayAndFullYear) {
    const DateCase cases[] = {
        {{2024, 12, 25, 3}, "12/25/2024"},
        {{2025, 3, 1, 6}, "3/1/2025"},
        {{1999, 1, 5, 2}, "1/5/1999"},
        {{1980, 1, 1, 2}, "1/1/1980"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        Today = c.today;
        Fields expected = Plain();
        expected.date = c.text;
        EXPECT_EQ(Differences(FilledPicture(expected), FieldsFor("D:\\MUSIC\\SONG.CMF")), "");
    }
}

struct EndTimeCase {
    uint8_t hour, minute, second;
    std::string text;
};

TEST_F(ScreenFields, WriteTheEndTimeRightAfterItsLabel) {
    const EndTimeCase cases[] = {
        {13, 0, 0, " 1:00:00 p.m."},                                 // a p.m. hour 1 to 9 begins with a blank
        {21, 9, 5, " 9:09:05 p.m."}, {10, 10, 10, "10:10:10 a.m."},  // any other time touches the colon
        {0, 0, 0, "12:00:00 a.m."},  {9, 5, 9, "9:05:09 a.m."},
    };
    for (const EndTimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Page filled = FieldsFor("D:\\MUSIC\\SONG.CMF");
        now_.hour = c.hour;
        now_.minute = c.minute;
        now_.second = c.second;
        WriteEndTime();
        Page expected = filled;
        expected.Put(17, 17, c.text);
        EXPECT_EQ(Differences(expected, ReadPage(*pc_)), "");
        now_.hour = 14;
        now_.minute = 5;
        now_.second = 9;
    }
}

TEST(ScreenLongToText, GivesPlainDecimalText) {
    EXPECT_EQ(LongToText(0).str(), "0");
    EXPECT_EQ(LongToText(-1).str(), "-1");
    EXPECT_EQ(LongToText(640).str(), "640");
    EXPECT_EQ(LongToText(std::numeric_limits<int32_t>::max()).str(), "2147483647");
    EXPECT_EQ(LongToText(std::numeric_limits<int32_t>::min()).str(), "-2147483648");
}

}  // namespace
