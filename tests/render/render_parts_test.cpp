// The render tool's parts in-process: the song loaded through DOS with its
// header texts, and the sound file's temporary name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/pc.h"
#include "render/song_header.h"
#include "render/song_loader.h"
#include "render/sound_file_writer.h"
#include "sound_file.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

namespace fs = std::filesystem;
using render::LoadSong;
using render::ReadSongHeader;
using render::SongHeader;
using render::SoundFileWriter;

TEST(RenderToolHeader, AreShownAsTheDisplayDrawsThemAndAbsentWhenOutOfPlace) {
    struct Case {
        std::string score;
        SongHeader expected;
    };
    const std::string long_title(100, 'x');
    const std::vector<Case> cases = {
        {"title \"Tune\"\ncomposer \"Me\"\nremarks \"Hi\"\n", {"Tune", "Me", "Hi"}},
        // Code page 437 letters and control codes become their glyphs.
        {"title \"Caf\\x82 \\x1B[2J\"\n", {"Café ←[2J", "", ""}},
        {"title \"" + long_title + "\"\n", {std::string(80, 'x'), "", ""}},
        // Past the end of the file, or into the instrument table.
        {"title \"Tune\"\noverride title-offset 60000\n", {"", "", ""}},
        {"instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\ncomposer \"Me\"\noverride composer-offset 0x40\n",
         {"", "", ""}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        const std::vector<uint8_t> song = CompiledSong(c.score + "note 0 0 C4 10\n");
        const fs::path file = dir.Write("song.cmf", song);
        platform::Pc pc;
        const render::LoadedSong loaded = LoadSong(pc, file.string());
        ASSERT_EQ(loaded.problem, "");
        EXPECT_EQ(loaded.size, song.size());
        const SongHeader h = ReadSongHeader(pc.machine.memory(), loaded);
        EXPECT_EQ(h.title, c.expected.title);
        EXPECT_EQ(h.composer, c.expected.composer);
        EXPECT_EQ(h.remarks, c.expected.remarks);
    }
}

TEST(RenderToolLoader, RefusesWhatIsNotASongFile) {
    TempDir dir;
    WriteSong(dir, "sub/song.cmf", "note 0 0 C4 10\n");
    dir.Write("empty.cmf", {});
    fs::permissions(dir.path() / "sub/song.cmf", fs::perms::owner_read | fs::perms::group_read);
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "sub/song.cmf").string(), ""},  // read-only is fine
        {(dir.path() / "SUB/Song.CMF").string(), ""},  // as DOS matches names
        {(dir.path() / "sub").string(), "open error: access denied"},
        {(dir.path() / "nothing.cmf").string(), "open error: file not found"},
        {(dir.path() / "empty.cmf").string(), "no CTMF signature"},
        {"/dev/null", "open error: a device, not a file"},
    };
    for (const auto& [path, problem] : cases) {
        platform::Pc pc;
        EXPECT_EQ(LoadSong(pc, path).problem, problem) << path;
    }
}

TEST(RenderToolWriter, KeepsTheFinalNameFreeUntilTheFileIsComplete) {
    TempDir dir;
    const std::string path = (dir.path() / "song.wav").string();
    const std::string temporary = SoundFileWriter::TemporaryName(path);
    const int16_t samples[] = {1, -2, 3, 1000};
    std::string why_not;
    {
        const auto writer = SoundFileWriter::Create(path, render::FileFormat::kWav, 49716, 2, why_not);
        ASSERT_NE(writer, nullptr) << why_not;
        EXPECT_TRUE(writer->Append(samples));
        EXPECT_TRUE(fs::exists(temporary));
        EXPECT_FALSE(fs::exists(path));
        ASSERT_TRUE(writer->Commit(why_not)) << why_not;
        EXPECT_FALSE(fs::exists(temporary));
    }
    const SoundFile written = ReadSoundFile(path);
    EXPECT_EQ(written.channels, 2);
    EXPECT_EQ(written.samples, (std::vector<int16_t>{1, 1, -2, -2, 3, 3, 1000, 1000}));

    // A render that never completes takes its temporary file away and
    // leaves the file from before as it was.
    {
        const auto writer = SoundFileWriter::Create(path, render::FileFormat::kFlac, 44100, 1, why_not);
        ASSERT_NE(writer, nullptr) << why_not;
        EXPECT_TRUE(writer->Append(samples));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(ReadSoundFile(path).samples.size(), 8u);
}

TEST(RenderToolWriter, ReportsAFolderItCannotWriteIn) {
    std::string why_not;
    EXPECT_EQ(SoundFileWriter::Create("/nonexistent-dir/song.wav", render::FileFormat::kWav, 49716, 1, why_not),
              nullptr);
    EXPECT_NE(why_not, "");
}

}  // namespace
