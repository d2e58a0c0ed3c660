#pragma once
#include <string>

#include "render/program_load.h"

namespace render {

// The texts a song's header names, in UTF-8 and safe to print: each empty when absent
// (offset 0, or at or past the instrument table, which the loader's checks
// keep inside the file).
struct SongHeader {
    std::string title, composer, remarks;
};

SongHeader ReadSongHeader(const platform::Memory& memory, const LoadedSong& song);

}  // namespace render
