#include "music/music_loader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "fake_fm_driver.h"
#include "fmdriver/fm_driver_interface.h"
#include "program_fixture.h"
#include "read_file.h"

using namespace platform;

namespace {

class MusicLoader : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        driver_ = std::make_unique<FakeFmDriver>(*pc_, 0x80);
        ASSERT_EQ(FindFmDriver(), 0x80);
        dos_calls_.clear();
    }
    std::vector<DosCall> CallsOf(uint8_t function) const {
        std::vector<DosCall> calls;
        for (const DosCall& c : dos_calls_) {
            if (c.in.ah() == function) calls.push_back(c);
        }
        return calls;
    }
    uint16_t BlockParagraphs(uint16_t segment) const {
        return pc_->machine.memory().Read16(uint32_t(segment - 1) * 16 + 3);
    }
    std::unique_ptr<FakeFmDriver> driver_;
};

}  // namespace

TEST_F(MusicLoader, ReadsInto32768ByteStepsOfTheBlock) {
    struct Case {
        size_t size;
        uint16_t paragraphs;
        std::vector<uint16_t> offsets;  // of each read, from the block's segment, in paragraphs:offset
        std::vector<uint16_t> got;
    } cases[] = {
        {100, 7, {0x0000}, {100}},
        {32768, 2048, {0x0000, 0x8000}, {32768, 0}},
        {65537, 4097, {0x0000, 0x8000, 0x0000}, {32768, 32768, 1}},
    };
    for (const Case& c : cases) {
        dos_calls_.clear();
        const std::string name = Song("song" + std::to_string(c.size) + ".cmf", kTinyScore, c.size);
        ASSERT_TRUE(LoadMusicFile(name)) << c.size;
        const uint16_t S = MusicBlock.segment;
        EXPECT_EQ(MusicBlock.offset, 0);
        EXPECT_EQ(BlockParagraphs(S), c.paragraphs);
        const auto reads = CallsOf(0x3F);
        ASSERT_EQ(reads.size(), c.offsets.size()) << c.size;
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].in.ds, S + (i / 2) * 0x1000) << c.size << " read " << i;
            EXPECT_EQ(reads[i].in.dx, c.offsets[i]);
            EXPECT_EQ(reads[i].out.ax, c.got[i]);
        }
        EXPECT_EQ(CallsOf(0x3E).size(), 1u);
        EXPECT_EQ(pc_->machine.memory().Read8(FarPtr{S, 0}), 'C');
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(MusicLoader, StartMusicHandsTheHeaderWordsToTheDriverInOrder) {
    // Instruments at 40, music at 1000, 120 ticks a second, 3 instruments.
    std::vector<uint8_t> file(1100, 0);
    const uint8_t header[] = {'C', 'T', 'M', 'F', 0x01, 0x01, 40, 0, 0xE8, 0x03, 48, 0, 120, 0};
    std::copy(std::begin(header), std::end(header), file.begin());
    file[36] = 3;
    file[1000] = 0x00;
    file[1001] = 0xFF;
    file[1002] = 0x2F;
    PlayFile(dir_.Write("header.cmf", file).string());
    const auto& c = driver_->calls();
    ASSERT_EQ(driver_->functions(), (std::vector<uint16_t>{1, 8, 4, 2, 6}));
    const uint16_t S = MusicBlock.segment;
    EXPECT_EQ(c[2].ax, 1193180 / 120);
    EXPECT_EQ(c[3].dx, S);
    EXPECT_EQ(c[3].ax, 0x0028);
    EXPECT_EQ(c[3].cx, 3);
    EXPECT_EQ(c[4].dx, S);
    EXPECT_EQ(c[4].ax, 0x03E8);

    // A version 1.0 file keeps its count in one byte: the byte after it is not part of it.
    file[4] = 0x00;
    file[37] = 0x01;
    PlayFile(dir_.Write("v10.cmf", file).string());
    EXPECT_EQ(driver_->calls().back().function, 6);
    EXPECT_EQ(driver_->calls()[driver_->calls().size() - 2].cx, 3);
    EXPECT_NE(MusicBlock.segment, S);  // a block of its own
}

TEST_F(MusicLoader, FilesThatCannotBePlayedAreReportedAndLeaveTheDriverAlone) {
    const std::string good = Song("good.cmf", kTinyScore);
    PlayFile(good);
    const FarPtr playing = MusicBlock;
    const size_t calls_before = driver_->calls().size();

    std::vector<uint8_t> not_cmf(200, 'x');
    const std::string bad_signature = dir_.Write("text.cmf", not_cmf).string();
    const std::string short_header =
        dir_.Write("short.cmf", std::vector<uint8_t>{'C', 'T', 'M', 'F', 1, 1, 0, 0}).string();
    const std::string bad_table = Song("table.cmf", std::string(kTinyScore) + "override instrument-count 200\n");
    const std::string bad_offsets = Song("offsets.cmf", std::string(kTinyScore) + "override music-offset 60000\n");
    // Music data that would begin just past the file's last byte.
    const std::string at_end = Song("at-end.cmf", std::string(kTinyScore) + "override music-offset " +
                                                      std::to_string(CompiledSong(kTinyScore).size()) + "\n");
    const std::string slow = Song("slow.cmf", std::string(kTinyScore) + "override ticks-per-second 18\n");
    const std::string huge = (dir_.path() / "huge.cmf").string();
    { std::ofstream(huge).put('C'); }
    std::filesystem::resize_file(huge, 1048561);
    const std::string missing = (dir_.path() / "missing.cmf").string();

    struct Case {
        std::string name, line;
        bool takes_block;  // content is checked once it is in memory
    } cases[] = {
        {missing, "Open " + missing + " error ...", false},
        {dir_.path().string(), "Open " + dir_.path().string() + " error ...", false},
        {"NUL", "Open NUL error ...", false},
        {"/dev/zero", "Open /dev/zero error ...", false},
        {huge, "Memory allocation error ....", false},
        {bad_signature, "Music " + bad_signature + " error: no CTMF signature ...", true},
        {short_header, "Music " + short_header + " error: shorter than its header ...", true},
        {bad_table, "Music " + bad_table + " error: instrument table outside the file ...", true},
        {bad_offsets, "Music " + bad_offsets + " error: music data outside the file ...", true},
        {at_end, "Music " + at_end + " error: music data outside the file ...", true},
        {slow, "Music " + slow + " error: clock rate under 19 ticks a second ...", true},
    };
    size_t line = 0;
    for (const Case& c : cases) {
        dos_calls_.clear();
        PlayFile(c.name);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), line + 1) << c.name;
        EXPECT_EQ(lines[line], c.line);
        ++line;
        EXPECT_EQ(MusicBlock, playing) << c.name;
        EXPECT_EQ(CallsOf(0x48).size(), c.takes_block ? 1u : 0u) << c.name;
        // Whatever opened was closed again.
        const auto opens = CallsOf(0x3D);
        EXPECT_EQ(CallsOf(0x3E).size(), opens.size() == 1 && !opens[0].out.carry ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(driver_->calls().size(), calls_before);

    // The README tells the user what each of these lines means.
    const std::string readme = ReadFile(KORVANE_README);
    for (const Case& c : cases) {
        std::string documented = c.line;
        if (const size_t at = documented.find(c.name); at != std::string::npos)
            documented.replace(at, c.name.size(), "NAME");
        EXPECT_NE(readme.find("`" + documented + "`"), std::string::npos) << documented;
    }
}

TEST_F(MusicLoader, AFileLargerThanFreeMemoryTakesNoBlock) {
    const std::string big = Song("big.cmf", kTinyScore, 700000);
    EXPECT_FALSE(LoadMusicFile(big));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "Memory allocation error ....");
    const auto alloc = CallsOf(0x48);
    ASSERT_EQ(alloc.size(), 1u);
    EXPECT_EQ(alloc[0].in.bx, (700000 + 15) / 16);
    EXPECT_TRUE(alloc[0].out.carry);
    EXPECT_EQ(CallsOf(0x3E).size(), 1u);
}
