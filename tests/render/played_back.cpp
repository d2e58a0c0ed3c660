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
PlayedBack PlayBack(const std::string& path, double steps_per_second, bool play_on) {
    RecordingOpl chip;
    Player player(&chip);
    PlayedBack played;
    played.loaded = player.load(path, CProvider_Filesystem());
    if (!played.loaded) return played;
    played.title = player.gettitle();
    const auto step = [&] { chip.now += uint64_t(std::llround(steps_per_second / player.getrefresh())); };
    uint64_t updates = 0;
    for (; player.update(); ++updates) step();
    played.length = chip.now;
    // The player has said the song is over; one that loops it goes on
    // where the file says, from the update that reached the end.
    if (play_on) {
        step();
        for (uint64_t i = 0; i < updates; ++i) {
            player.update();
            step();
        }
    }
    for (const TimedWrite& w : chip.writes) {
        (play_on && w.time >= played.length ? played.played_on : played.writes).push_back(w);
    }
    return played;
}

}  // namespace

PlayedBack PlayBackVgm(const std::string& path, bool play_on) { return PlayBack<CvgmPlayer>(path, 44100, play_on); }
PlayedBack PlayBackDro(const std::string& path) { return PlayBack<Cdro2Player>(path, 1000, false); }
