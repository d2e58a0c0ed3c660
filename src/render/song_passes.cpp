#include "render/song_passes.h"

namespace render {

SongPasses::SongPasses(platform::Pc& pc, platform::FmDriver& driver, platform::FarPtr song, unsigned passes,
                       AfterTheLastPass after)
    : pc_(pc), driver_(driver), song_(song), passes_(passes), after_(after) {
    // Through the driver's interrupt, exactly as the player starts a song.
    platform::StartCmfSong(pc_.machine.memory(), song_, [this](platform::Registers& r) { Call(r); });
}

void SongPasses::Call(platform::Registers& r) { pc_.machine.Intr(driver_.vector(), r); }

size_t SongPasses::Render(std::span<int16_t> block) {
    if (over_) return 0;
    const size_t played = driver_.Render(block);
    rendered_ += played;
    // A song over while the chip still played the whole block ended in it
    // (or before, and rings out): a program polling the status byte sees
    // it now.
    if (played < block.size() || driver_.MusicActive()) return played;
    if (starts_.size() < passes_ || after_ == AfterTheLastPass::kPlayOn) {
        platform::PlayCmfSongAgain(pc_.machine.memory(), song_, [this](platform::Registers& r) { Call(r); });
        starts_.push_back(rendered_);
    } else if (after_ == AfterTheLastPass::kEnd) {
        over_ = true;
    }
    return played;
}

}  // namespace render
