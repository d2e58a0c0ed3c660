// A file given its final name only once complete: each writer's temporary
// file is its own, so two given one name never write into one file, and a
// temporary file some killed run left is never taken over.
#include "platform/host_files/part_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "read_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::PartFile;

TEST(PartFile, EachWriterOfOneNameHasATemporaryFileOfItsOwn) {
    TempDir dir;
    const std::string path = (dir.path() / "song.wav").string();
    dir.Write("left.wav.part", {'o', 'l', 'd'});
    const std::string left = (dir.path() / "left.wav").string();
    std::string why_not;
    const auto first = PartFile::Create(path, why_not);
    const auto second = PartFile::Create(path, why_not);
    const auto after_a_kill = PartFile::Create(left, why_not);
    ASSERT_TRUE(first && second && after_a_kill) << why_not;
    EXPECT_EQ(first->temporary(), path + ".part");
    for (const auto* file : {second.get(), after_a_kill.get()}) {
        EXPECT_EQ(fs::path(file->temporary()).parent_path(), dir.path());
        EXPECT_TRUE(file->temporary().ends_with(".part")) << file->temporary();
    }
    EXPECT_NE(second->temporary(), first->temporary());
    EXPECT_NE(after_a_kill->temporary(), left + ".part");

    ASSERT_TRUE(first->Write("first", why_not) && second->Write("second", why_not)) << why_not;
    ASSERT_TRUE(second->Commit(why_not)) << why_not;
    EXPECT_EQ(ReadFile(path), "second");
    ASSERT_TRUE(first->Commit(why_not)) << why_not;
    EXPECT_EQ(ReadFile(path), "first");
    after_a_kill->Discard();
    EXPECT_EQ(ReadFile(left + ".part"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A temporary file that is no longer the one begun (another run's put in
// its place, once this one's was taken away) is left alone when this one
// is given up.
TEST(PartFile, GivenUpItRemovesOnlyTheFileItBegan) {
    TempDir dir;
    const std::string path = (dir.path() / "song.wav").string();
    std::string why_not;
    const auto file = PartFile::Create(path, why_not);
    ASSERT_TRUE(file) << why_not;
    dir.Write("other.part", {'o', 't', 'h', 'e', 'r'});
    fs::rename(dir.path() / "other.part", file->temporary());
    file->Discard();
    EXPECT_EQ(ReadFile(path + ".part"), "other");
}

TEST(PartFile, SaysWhyAFileCannotBeBegun) {
    std::string why_not;
    EXPECT_EQ(PartFile::Create("/nonexistent-dir/song.wav", why_not), nullptr);
    EXPECT_NE(why_not, "");
}

}  // namespace
