#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

// Songs for the tests, compiled from text scores by cmfscore. A score the
// compiler refuses fails the test that wrote it.

// One note held for weeks: music still playing whenever a test looks, on
// however slow or busy a machine, until the test stops it.
inline constexpr const char* kEndlessScore = "ticks-per-second 96\nnote 0 0 C4 0x0FFFFFFF\n";

std::vector<uint8_t> CompiledSong(std::string_view score);

// Compiles `score` into `dir`/`name` and gives the song's path.
std::filesystem::path WriteSong(const TempDir& dir, const std::string& name, std::string_view score);
