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
    uint64_t length = 0;  // in steps, to the end of the file
    std::string title;
    // Played on past the end as far again, as a player that loops the
    // music plays it: the writes it made then, on the same clock.
    std::vector<TimedWrite> played_on;
};

PlayedBack PlayBackVgm(const std::string& path, bool play_on = false);
PlayedBack PlayBackDro(const std::string& path);
