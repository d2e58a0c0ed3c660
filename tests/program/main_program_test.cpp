#include "control/main_program.h"

#include <string>
#include <vector>

#include "fake_fm_driver.h"
#include "platform/console/console.h"
#include "program_fixture.h"
#include "screen/info_screen_image.h"

using namespace platform;

namespace {

// What the text page shows when the run has ended.
enum class Page {
    kAsAtStart,  // neither cleared nor painted: the console's lines and blanks
    kCleared,    // blank but for the console lines from row 1
    kPainted,    // the information screen, the console lines over its top rows
};

struct Case {
    const char* name;
    bool resident;
    std::vector<std::string> params;
    const char* keys;
    bool songs_end;                  // the driver ends each song by itself
    std::vector<std::string> lines;  // the console's, in order
    std::vector<uint16_t> calls;     // the driver functions called
    Page page;
    std::string shown_name, shown_size;  // the file the fields describe
    bool end_time;                       // "Time Ended:" filled in
    uint8_t line_colours;                // of the lines on the page
};

const std::string kFarewell = "Hope the rest of your Thursday is Good";
const std::vector<uint16_t> kOneSong = {1, 8, 4, 2, 6, 1};
constexpr char kEscape[] = "\x1b";

class MainProgramFlow : public ProgramTest {
protected:
    // Songs on drive D:, as a user names them.
    void SetUp() override {
        ProgramTest::SetUp();
        Song("A.CMF", kTinyScore);
        Song("B.CMF", kTinyScore);
        dir_.Write("TEXT.CMF", std::vector<uint8_t>(200, 'x'));
        std::filesystem::create_directory(dir_.path() / "MUSIC");
    }

    void Run(const Case& c) {
        SCOPED_TRACE(c.name);
        BootOptions options;
        options.dos.arguments = c.params;
        options.dos.drives = {{'D', dir_.path().string()}};
        Boot(options);
        dos_calls_.clear();
        std::unique_ptr<FakeFmDriver> driver;
        if (c.resident) {
            driver = std::make_unique<FakeFmDriver>(*pc_, 0x80);
            if (c.songs_end) driver->EndSongsByThemselves();
        }
        const FarPtr former_status = driver ? driver->status_address() : FarPtr{};
        TypeKeys(c.keys);

        EXPECT_EQ(RunToEnd(MainProgram), 0);

        EXPECT_EQ(Lines(), c.lines);
        // A run that waited for its music ends in white on black.
        EXPECT_EQ(TextAttr(), c.end_time ? 0x0F : 0x07);
        if (driver) {
            EXPECT_EQ(driver->functions(), c.calls);
            // The driver gets back the status address it had.
            const FakeFmDriver::Call& last = driver->calls().back();
            EXPECT_EQ((FarPtr{last.dx, last.ax}), former_status);
            EXPECT_EQ(driver->status_address(), former_status);
        }

        const std::string image_row_24(InfoScreenImage.begin() + 23 * 160, InfoScreenImage.begin() + 24 * 160);
        std::string page_row_24;
        for (int column = 1; column <= 80; ++column) {
            page_row_24 += char(CellByte(column, 24, 0));
            page_row_24 += char(Attribute(column, 24));
        }
        const size_t on_page = c.page == Page::kCleared ? 2 : c.lines.size();
        for (size_t i = 0; i < on_page; ++i) {
            const std::string& line = c.lines[c.lines.size() - on_page + i];
            EXPECT_EQ(Row(int(i) + 1).substr(0, line.size()), line);
            EXPECT_EQ(Attribute(1, int(i) + 1), c.line_colours) << line;
        }
        switch (c.page) {
            case Page::kAsAtStart:
            case Page::kCleared:
                for (int row = int(on_page) + 1; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
                break;
            case Page::kPainted:
                EXPECT_EQ(page_row_24, image_row_24);
                EXPECT_EQ(Row(5).substr(9, c.shown_name.size() + 1), c.shown_name + " ");
                if (!c.shown_size.empty()) {
                    EXPECT_EQ(Row(6).substr(9, c.shown_size.size() + 1), c.shown_size + " ");
                }
                EXPECT_EQ(Row(17).substr(16, 13), c.end_time ? " 1:05:09 p.m." : std::string(13, ' '));
                break;
        }
        // Without a driver nothing is opened, let alone played.
        if (!c.resident) {
            for (const DosCall& call : dos_calls_) EXPECT_NE(call.in.ah(), 0x3D);
        }
    }
};

}  // namespace

TEST_F(MainProgramFlow, EveryPathEndsWithTheFarewellAndTheDriverReleased) {
    const Case cases[] = {
        {"driver missing",
         false,
         {"D:\\A.CMF"},
         "",
         false,
         {"FM Driver initialisation error.", kFarewell},
         {},
         Page::kAsAtStart,
         "",
         "",
         false,
         0x07},
        {"no file named",
         true,
         {},
         "",
         false,
         {"You didn't Specify A File Name", kFarewell},
         {1, 1},
         Page::kCleared,
         "",
         "",
         false,
         0x07},
        {"one file that ends by itself",
         true,
         {"D:\\A.CMF"},
         "",
         true,
         {kFarewell},
         kOneSong,
         Page::kPainted,
         "A",
         "",
         true,
         0x07},
        {"two files, the second stopped with Escape",
         true,
         {"D:\\A.CMF", "D:\\B.CMF"},
         kEscape,
         false,
         {"You have Pressed Escape", kFarewell},
         {1, 8, 4, 2, 6, 8, 4, 2, 6, 7, 1},
         Page::kPainted,
         "B",
         "",
         true,
         0x0F},
        {"a missing last file",
         true,
         {"D:\\A.CMF", "D:\\X.CMF"},
         "",
         true,
         {"Open D:\\X.CMF error ...", kFarewell},
         kOneSong,
         Page::kPainted,
         "X",
         "-1",
         true,
         0x07},
        {"a last file that is no song",
         true,
         {"D:\\A.CMF", "D:\\TEXT.CMF"},
         "",
         true,
         {"Music D:\\TEXT.CMF error: no CTMF signature ...", kFarewell},
         kOneSong,
         Page::kPainted,
         "TEXT",
         "200",
         true,
         0x07},
        // The music the first file started is stopped before the driver lets go.
        {"a last name with no base name",
         true,
         {"D:\\A.CMF", "D:\\MUSIC\\"},
         "",
         false,
         {"Open D:\\MUSIC\\ error ...", "You didn't Specify A File Name", kFarewell},
         {1, 8, 4, 2, 6, 7, 1},
         Page::kCleared,
         "",
         "",
         false,
         0x07},
    };
    for (const Case& c : cases) Run(c);
}

// The parameter count is a word: a loop to the last of 65,535 parameters
// ends there, having opened each once (and the screen the last once more,
// for its size), and the last one plays.
TEST_F(MainProgramFlow, TheLoopToTheLastParameterACountCanHoldEnds) {
    constexpr size_t kMostParameters = 65535;
    BootOptions options;
    options.dos.arguments.assign(kMostParameters - 1, "D:\\X.CMF");
    options.dos.arguments.push_back("D:\\A.CMF");
    options.dos.drives = {{'D', dir_.path().string()}};
    Boot(options);
    FakeFmDriver driver(*pc_, 0x80);
    driver.EndSongsByThemselves();
    size_t opens = 0;
    pc_->machine.AddTracer([&opens](uint8_t n, const Registers& in, const Registers&) {
        // A loop that wraps starts over at the first parameter.
        if (n == 0x21 && in.ah() == 0x3D && ++opens > kMostParameters + 1) throw ProgramEnded{-2};
    });

    EXPECT_EQ(RunToEnd(MainProgram), 0);
    EXPECT_EQ(opens, kMostParameters + 1);
    EXPECT_EQ(driver.functions(), kOneSong);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), kMostParameters);
    EXPECT_EQ(lines.front(), "Open D:\\X.CMF error ...");
    EXPECT_EQ(lines.back(), kFarewell);
}
