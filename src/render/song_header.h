#pragma once
#include <string>

#include "render/song_loader.h"

namespace render {

// The texts a song's header names, in UTF-8 and safe to print: each empty when absent
// (offset 0, outside the file, or at or past the instrument table).
struct SongHeader {
    std::string title, composer, remarks;
};

SongHeader ReadSongHeader(const platform::Memory& memory, const LoadedSong& song);

}  // namespace render
