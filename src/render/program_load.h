#pragma once
#include <string>

#include "platform/machine/far_ptr.h"
#include "platform/pc.h"

namespace render {

// A song file in a DOS block of the emulated PC, read there by the player's
// own loader, which checked its header as it checks every song.
struct LoadedSong {
    platform::FarPtr block;  // the file's first byte, at offset 0 of its block
    std::string problem;     // empty when the song can be played
};

// Opens `host_path` through DOS, read only (a read-only song renders too,
// and a name longer than the 79 characters a program binds opens as well),
// and hands the open file to the player's loader on `pc`, made this
// thread's PC meanwhile. The problem is the loader's own reason, what DOS
// or the loader refused to open (a directory, a loop of symbolic links
// said as such), or the fault that stopped the load in the middle.
LoadedSong LoadSong(platform::Pc& pc, const std::string& host_path);

}  // namespace render
