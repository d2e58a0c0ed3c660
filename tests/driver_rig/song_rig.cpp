#include "song_rig.h"

#include <algorithm>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/fmdrv/driver_functions.h"
#include "platform/fmdrv/fmdrv.h"
#include "platform/sound/sound.h"

namespace driver_rig {

using namespace platform;

namespace {

uint16_t Paragraphs(size_t bytes) { return uint16_t((bytes + 15) / 16); }

}  // namespace

SongRig::SongRig(std::span<const uint8_t> image, Copl& chip, bool log_registers, RingOut ring_out)
    : memory_(std::make_unique<Memory>()), arena_(*memory_, Dos::kFirstMcb, Dos::kArenaEnd) {
    status_ = FarPtr{arena_.Allocate(1, MemoryArena::kOwnerDos).segment, 0};
    const uint16_t paragraphs = Paragraphs(image.size());
    const uint32_t begin = uint32_t(arena_.Allocate(paragraphs, MemoryArena::kOwnerDos).segment) * 16 +
                           (uint32_t(paragraphs) * 16 - uint32_t(image.size()));
    file_ = FarPtr{uint16_t(begin >> 4), uint16_t(begin & 15)};
    memory_->CopyIn(begin, image);
    playback_ = std::make_unique<FmPlayback>(*memory_, arena_, chip, status_, log_registers, ring_out);
}

void SongRig::Start() {
    StartCmfSong(*memory_, file_, [this](Registers& r) { CallFmFunction(*playback_, r); });
}

uint64_t SongRig::Run(size_t samples) {
    std::vector<int16_t> block(kOutputBlock);
    uint64_t played = 0;
    for (size_t at = 0; at < samples; at += kOutputBlock) {
        played += playback_->Interrupt(std::span<int16_t>(block).first(std::min(kOutputBlock, samples - at)));
    }
    return played;
}

uint64_t SongRig::RunToEnd(uint64_t limit) {
    std::vector<int16_t> block(kOutputBlock);
    uint64_t played = 0;
    for (uint64_t at = 0; at < limit && playback_->chip_running(); at += kOutputBlock)
        played += playback_->Interrupt(block);
    return played;
}

}  // namespace driver_rig
