#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/fmdrv/fmdrv.h"
#include "platform/machine/far_ptr.h"
#include "platform/pc.h"

namespace render {

// What becomes of a song once the last of its passes has ended.
enum class AfterTheLastPass {
    kRingOut,  // its last notes ring out, and the music is over
    kEnd,      // the music is over at once, where the song would be started again: the end of a file that loops
    kPlayOn,   // it is started again at every end, for as long as it is rendered (a fade's time)
};

// A song played through as many times as asked, as a game plays music it
// loops: started again with the driver's play function as soon as its
// status byte reads 0, which a program sees once the timer interrupt's
// block in which the song ended is over. The first pass starts at once,
// with the whole sequence a player starts a song with.
class SongPasses {
public:
    SongPasses(platform::Pc& pc, platform::FmDriver& driver, platform::FarPtr song, unsigned passes,
               AfterTheLastPass after);

    // One block of the timer interrupt, as FmDriver::Render: the samples
    // the chip played, fewer than asked once the music is over.
    size_t Render(std::span<int16_t> block);
    // Where each pass so far began, in samples rendered before it: the
    // first at 0.
    const std::vector<uint64_t>& starts() const { return starts_; }

private:
    void Call(platform::Registers& r);

    platform::Pc& pc_;
    platform::FmDriver& driver_;
    const platform::FarPtr song_;
    const unsigned passes_;
    const AfterTheLastPass after_;
    std::vector<uint64_t> starts_ = {0};
    uint64_t rendered_ = 0;
    bool over_ = false;
};

}  // namespace render
