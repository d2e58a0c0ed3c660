#pragma once
#include <string>

#include "render/song_header.h"

namespace render {

// The GD3 tag (version 1.00) that names a VGM file's song: the header's
// title as the track, its composer as the author and its remarks as the
// notes, the system the song was written for, and this tool as the file's
// creator; each text UTF-16LE, ended by a zero.
std::string Gd3Tag(const SongHeader& header);

}  // namespace render
