#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/far_ptr.h"
#include "platform/pc.h"

namespace render {

// A song file as it lies in a DOS block of the emulated PC, checked the way
// the player checks it before the driver sees it.
struct LoadedSong {
    platform::FarPtr block;  // the file's first byte, at offset 0 of its block
    uint32_t size = 0;
    std::string problem;  // empty when the song can be played
};

// Opens `host_path` through DOS (read only), reads it whole into a block of
// its own and checks its header.
LoadedSong LoadSong(platform::Pc& pc, const std::string& host_path);

}  // namespace render
