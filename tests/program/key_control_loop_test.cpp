#include "control/key_control_loop.h"

#include <string>
#include <vector>

#include "fake_fm_driver.h"
#include "fmdriver/fm_driver_interface.h"
#include "platform/console/console.h"
#include "program_fixture.h"

using namespace platform;

namespace {

// Terminal bytes for keys the PC has as extended keys: 0, then the scan
// code. Read alone, the scan codes of the last four are P, C, p and c.
constexpr char kAltP[] = "\x1bp";         // 0, 25: key code 281
constexpr char kF1[] = "\x1bOP";          // 0, 59
constexpr char kDown[] = "\x1b[B";        // 0, 80
constexpr char kF9[] = "\x1b[20~";        // 0, 67
constexpr char kAltF9[] = "\x1b[20;3~";   // 0, 112
constexpr char kCtrlF6[] = "\x1b[17;5~";  // 0, 99
constexpr char kEscape[] = "\x1b";

struct Case {
    const char* name;
    uint8_t status;  // what the driver reports as the loop begins
    std::string keys;
    std::vector<uint16_t> calls;  // the driver functions the keys brought
    bool escape_line;             // "You have Pressed Escape", white on black
};

class KeyControl : public ProgramTest {
protected:
    void Run(const Case& c) {
        SCOPED_TRACE(c.name);
        Boot();
        FakeFmDriver driver(*pc_, 0x80);
        ASSERT_EQ(FindFmDriver(), 0x80);
        driver.SetStatus(c.status);
        TypeKeys(c.keys);

        KeyControlLoop();

        const std::vector<uint16_t> all = driver.functions();
        EXPECT_EQ(std::vector<uint16_t>(all.begin() + 1, all.end()), c.calls);  // after detection
        EXPECT_EQ(Lines(),
                  c.escape_line ? std::vector<std::string>{"You have Pressed Escape"} : std::vector<std::string>{});
        EXPECT_EQ(TextAttr(), c.escape_line ? 0x0F : 0x07);
        if (c.escape_line) {
            EXPECT_EQ(Attribute(1, 1), 0x0F);
        }
    }
};

}  // namespace

// Every case but the first two ends with Escape, the one key that ends the
// music; the keys before it show what they alone do.
TEST_F(KeyControl, EachKeyCallsTheDriverAsItsTableSays) {
    const Case cases[] = {
        {"no key, the song has ended", 0, "", {}, false},
        {"a key waiting when the song has ended is acted on once", 0, "PC", {9}, false},
        {"Escape stops the music and says so", 0xFF, kEscape, {7}, true},
        {"P and p pause", 0xFF, std::string("Pp") + kEscape, {9, 9, 7}, true},
        {"C and c resume", 0xFF, std::string("Cc") + kEscape, {10, 10, 7}, true},
        {"pause twice, resume once", 0xFF, std::string("PPC") + kEscape, {9, 9, 10, 7}, true},
        {"extended keys do nothing",
         0xFF,
         std::string(kAltP) + kF1 + kDown + kF9 + kAltF9 + kCtrlF6 + kEscape,
         {7},
         true},
        {"other keys do nothing", 0xFF, std::string("xq 1\r\t") + kEscape, {7}, true},
    };
    for (const Case& c : cases) Run(c);
}

// The driver ends the song from its own thread while the loop polls: the
// loop reads the status byte afresh and returns.
TEST_F(KeyControl, ReturnsWhenTheSongEndsByItself) {
    FakeFmDriver driver(*pc_, 0x80);
    ASSERT_EQ(FindFmDriver(), 0x80);
    driver.EndSongsByThemselves();
    FmPlayMusic(FarPtr{0x2000, 0});
    TypeKeys("");
    KeyControlLoop();
    EXPECT_EQ(driver.functions(), (std::vector<uint16_t>{1, 6}));
    EXPECT_TRUE(Lines().empty());
}
