#include "platform/console/console.h"
#include "platform/console/host_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "platform/console/text_page.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "read_file.h"
#include "temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        CloseWrite();
        if (read_end >= 0) ::close(read_end);
    }
    void CloseWrite() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
    void Send(std::string_view bytes) const {
        ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string ReadAll() {
        CloseWrite();
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        return out;
    }
    int read_end = -1, write_end = -1;
};

// A fresh PC with its console, as the program starts them.
class ConsoleTest : public ::testing::Test {
protected:
    void Start(ConsoleOptions options = {}) {
        pc_ = std::make_unique<Pc>();
        AttachPc(pc_.get());
        console_ = std::make_unique<Console>(*pc_, std::move(options));
    }
    // What the driver does when it writes its status byte: a key test
    // that has nothing to wait for any more returns.
    void SomethingChanges() { pc_->machine.wake_line().Raise(); }
    void TearDown() override {
        console_.reset();
        AttachPc(nullptr);
    }
    uint8_t Char(int column, int row) const {
        return pc_->machine.memory().Read8(kTextPage.Linear() + uint32_t(CellOffset(column, row)));
    }
    uint8_t Attr(int column, int row) const {
        return pc_->machine.memory().Read8(kTextPage.Linear() + uint32_t(CellOffset(column, row)) + 1);
    }
    std::string RowText(int row) const {
        std::string text;
        for (int column = 1; column <= kTextColumns; ++column) text += char(Char(column, row));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    std::unique_ptr<Pc> pc_;
    std::unique_ptr<Console> console_;
};

TEST_F(ConsoleTest, StartsOnABlankPageInLightGrey) {
    Start();
    EXPECT_EQ(TextAttr(), 0x07);
    for (int row = 1; row <= kTextRows; ++row) {
        for (int column = 1; column <= kTextColumns; ++column) {
            ASSERT_EQ(Char(column, row), ' ');
            ASSERT_EQ(Attr(column, row), 0x07);
        }
    }
}

TEST_F(ConsoleTest, ColoursFollowTheClassicRuntime) {
    Start();
    TextColor(14);
    TextBackground(1);
    EXPECT_EQ(TextAttr(), 0x1E);
    TextColor(15 + 16);  // 16 and above: blink
    EXPECT_EQ(TextAttr(), 0x9F);
    TextBackground(9);  // only three bits of background
    EXPECT_EQ(TextAttr(), 0x9F);
    TextColor(4);  // a plain colour ends the blinking
    EXPECT_EQ(TextAttr(), 0x14);
}

TEST_F(ConsoleTest, ClearScreenFillsTheCurrentColoursAndHomesTheCursor) {
    Start();
    WriteLine("first");
    TextBackground(4);
    TextColor(15);
    ClrScr();
    EXPECT_EQ(Char(1, 1), ' ');
    EXPECT_EQ(Attr(1, 1), 0x4F);
    EXPECT_EQ(Attr(80, 25), 0x4F);
    Write("at home");
    EXPECT_EQ(RowText(1), "at home");
}

TEST_F(ConsoleTest, LinesWrapAtColumn80AndScrollAtRow25) {
    Start();
    Write(std::string(85, 'w'));
    EXPECT_EQ(RowText(1), std::string(80, 'w'));
    EXPECT_EQ(RowText(2), "wwwww");
    WriteLine();
    // Exactly 80 characters wrap before the line end, so an empty line follows.
    WriteLine(std::string(80, 'e'));
    WriteLine("after");
    EXPECT_EQ(RowText(5), "after");

    ClrScr();
    for (int i = 1; i <= 26; ++i) {
        if (i == 26) TextBackground(2);
        WriteLine("L" + std::to_string(i));
    }
    EXPECT_EQ(RowText(1), "L3");
    EXPECT_EQ(RowText(24), "L26");
    EXPECT_EQ(RowText(25), "");
    EXPECT_EQ(Attr(1, 25), 0x27);  // the new bottom row takes the current colours
    Write("x");
    EXPECT_EQ(RowText(25), "x");
}

TEST_F(ConsoleTest, ControlBytesAreWrittenAsCharacters) {
    Start();
    Write(std::string_view("\x1b\x07\r\n\0\xff", 6));
    Write("|");
    EXPECT_EQ(RowText(1), std::string("\x1b\x07\r\n\0\xff|", 7));
}

TEST_F(ConsoleTest, CountedStringsAreWrittenWhole) {
    Start();
    PString<255> name("SONG.CMF");
    WriteLine("Open " + name + " error ...");
    Write(name);
    EXPECT_EQ(RowText(1), "Open SONG.CMF error ...");
    EXPECT_EQ(RowText(2), "SONG.CMF");
}

TEST_F(ConsoleTest, WithoutATerminalLinesArePlainUtf8) {
    Pipe out;
    ConsoleOptions options;
    options.output_fd = out.write_end;
    Start(options);
    ClrScr();
    TextColor(15);
    Write("Hope the rest of your ");
    Write("Sunday");
    WriteLine(" is Good");
    WriteLine(std::string_view("a\x1b[2Jb\r\x07\x00\xb3", 10));
    WriteLine(std::string(100, 'n'));  // one console line stays one line
    console_.reset();
    EXPECT_EQ(out.ReadAll(),
              "Hope the rest of your Sunday is Good\n"
              "a\u2190[2Jb\u266a\u2022 \u2502\n" +
                  std::string(100, 'n') + "\n");
}

TEST_F(ConsoleTest, KeysComeFromInputThatIsNoTerminal) {
    Pipe in;
    ConsoleOptions options;
    options.input_fd = in.read_end;
    Start(options);
    EXPECT_FALSE(KeyPressed());
    in.Send("p\x1b[A\x1bp\x03");
    in.CloseWrite();
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'p');
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());  // the scan code waits behind the 0
    EXPECT_EQ(ReadKey(), 0x48);
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), 25);
    EXPECT_EQ(ReadKey(), 3);  // no terminal, no keyboard break: just a key
    SomethingChanges();
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);  // the input has ended: no key will come
}

TEST_F(ConsoleTest, NoKeyboardMeansNoKeyEverWaits) {
    Start();
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
}

TEST_F(ConsoleTest, AnEscapeAloneIsTheEscapeKeyAfterTheWait) {
    Pipe in;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ConsoleOptions options;
    options.input_fd = in.read_end;
    options.clock = [&now] { return now; };
    Start(options);
    in.Send("\x1b");
    EXPECT_FALSE(KeyPressed());
    now += 29ms;
    EXPECT_FALSE(KeyPressed());
    now += 1ms;
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 27);
    SomethingChanges();
    EXPECT_FALSE(KeyPressed());
}

TEST_F(ConsoleTest, AFloodOfKeysIsTakenInWithoutLosingTheEscapeAfterIt) {
    Pipe in;
    ConsoleOptions options;
    options.input_fd = in.read_end;
    Start(options);
    constexpr size_t kFlood = 1 << 20;
    std::thread typist([&] {
        in.Send(std::string(kFlood, 'x'));
        in.Send("\x1b");
        in.CloseWrite();
    });
    size_t letters = 0;
    char key;
    while ((key = ReadKey()) == 'x') ++letters;
    typist.join();
    EXPECT_EQ(letters, kFlood);
    EXPECT_EQ(key, 27);
}

TEST_F(ConsoleTest, ThePageDumpHoldsTheFinalPage) {
    TempDir dir;
    ConsoleOptions options;
    options.page_dump_path = (dir.path() / "page.bin").string();
    Start(options);
    TextColor(14);
    WriteLine("dumped");
    console_.reset();
    const std::string bytes = ReadFile(options.page_dump_path);
    ASSERT_EQ(bytes.size(), kTextPageBytes);
    EXPECT_EQ(bytes.substr(0, 4), std::string("d\x0e"
                                              "u\x0e",
                                              4));
    EXPECT_EQ(bytes.substr(12, 2), std::string(" \x07", 2));
}

TEST(ConsoleOptions, ComeFromTheEnvironment) {
    struct Case {
        const char *no_color, *colorterm, *term;
        ColourMode colours;
        bool draw;
    };
    const Case cases[] = {
        {nullptr, nullptr, "xterm-256color", ColourMode::kAnsi16, true},
        {nullptr, "truecolor", "xterm-256color", ColourMode::kTrueColour, true},
        {nullptr, "24bit", nullptr, ColourMode::kTrueColour, true},
        {nullptr, nullptr, "xterm-direct", ColourMode::kTrueColour, true},
        {"1", "truecolor", "xterm", ColourMode::kMonochrome, true},
        {"", nullptr, "xterm", ColourMode::kAnsi16, true},  // an empty NO_COLOR does not count
        {nullptr, nullptr, "dumb", ColourMode::kAnsi16, false},
    };
    for (const Case& c : cases) {
        const std::map<std::string, const char*> variables = {{"NO_COLOR", c.no_color},
                                                              {"COLORTERM", c.colorterm},
                                                              {"TERM", c.term},
                                                              {"KORVANE_PAGE_DUMP", "/tmp/page.bin"}};
        const ConsoleOptions options = ConsoleOptions::FromEnvironment([&](const char* name) -> const char* {
            const auto it = variables.find(name);
            return it == variables.end() ? nullptr : it->second;
        });
        EXPECT_EQ(options.colours, c.colours) << (c.term ? c.term : "-");
        EXPECT_EQ(options.draw_on_terminal, c.draw) << (c.term ? c.term : "-");
        EXPECT_EQ(options.page_dump_path, "/tmp/page.bin");
        EXPECT_EQ(options.input_fd, STDIN_FILENO);
        EXPECT_EQ(options.output_fd, STDOUT_FILENO);
        EXPECT_TRUE(options.install_signal_handlers);
    }
}

}  // namespace
}  // namespace platform
