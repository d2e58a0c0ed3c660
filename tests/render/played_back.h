#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "chip_music_layout.h"

// What libadplug's own VGM or DRO player makes of a file: the register
// writes it sends to a chip that records them, each at its moment in the
// format's steps (VGM samples, DRO milliseconds) as the player counts its
// time, and the title it reads.
struct PlayedBack {
    bool loaded = false;
    std::vector<TimedWrite> writes;
    uint64_t length = 0;  // in steps
    std::string title;
};

PlayedBack PlayBackVgm(const std::string& path);
PlayedBack PlayBackDro(const std::string& path);
