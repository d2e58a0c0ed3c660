#include "played_back.h"

#include <adplug/dro2.h>
#include <adplug/opl.h>
#include <adplug/vgm.h>

#include <cmath>

namespace {

class RecordingOpl final : public Copl {
public:
    void write(int reg, int val) override { writes.push_back({now, uint8_t(reg), uint8_t(val)}); }
    void init() override {}

    uint64_t now = 0;
    std::vector<TimedWrite> writes;
};

// The player's refresh rate after an update is the rate at which its wait
// until the next one would pass: a whole number of the format's steps.
template <typename Player>
PlayedBack PlayBack(const std::string& path, double steps_per_second) {
    RecordingOpl chip;
    Player player(&chip);
    PlayedBack played;
    played.loaded = player.load(path, CProvider_Filesystem());
    if (!played.loaded) return played;
    played.title = player.gettitle();
    while (player.update()) chip.now += uint64_t(std::llround(steps_per_second / player.getrefresh()));
    played.writes = std::move(chip.writes);
    played.length = chip.now;
    return played;
}

}  // namespace

PlayedBack PlayBackVgm(const std::string& path) { return PlayBack<CvgmPlayer>(path, 44100); }
PlayedBack PlayBackDro(const std::string& path) { return PlayBack<Cdro2Player>(path, 1000); }
