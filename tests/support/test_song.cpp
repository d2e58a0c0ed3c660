/*
 * Turns text scores into song bytes or files, and a compiler error into a test failure that shows
 * the score.
 */
#include "test_song.h"

#include <gtest/gtest.h>

#include "cmf_score.h"

std::vector<uint8_t> CompiledSong(std::string_view score) {
    cmfscore::Result r = cmfscore::CompileScore(score);
    EXPECT_EQ(r.error, "") << score;
    return std::move(r.bytes);
}

std::filesystem::path WriteSong(const TempDir& dir, const std::string& name, std::string_view score) {
    return dir.Write(name, CompiledSong(score));
}
