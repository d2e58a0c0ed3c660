#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "platform/dos/memory_arena.h"
#include "platform/fmdrv/fm_playback.h"
#include "platform/machine/memory.h"

class Copl;

namespace driver_rig {

// A CMF file in emulated memory, with a status byte in a block of its own
// below it, and the driver's playback on a chip of the caller's. The file
// ends exactly where its DOS block ends (it starts up to 15 bytes into the
// block, its far pointer at that byte), so the byte after the file is the
// first the driver must never read: the free memory above.
class SongRig {
public:
    SongRig(std::span<const uint8_t> image, Copl& chip, bool log_registers = false,
            platform::RingOut ring_out = platform::RingOut::kFixed);

    // Starts the song as a player does (StartCmfSong), calling the driver's
    // functions directly. Only the reset runs the chip, so its sample count
    // afterwards is the song's start.
    void Start();

    // The timer interrupt, block after block of the output's size, for
    // `samples` samples; returns how many the chip played.
    uint64_t Run(size_t samples);
    // Runs until the chip stands still or `limit` samples have passed;
    // returns the samples the chip played.
    uint64_t RunToEnd(uint64_t limit);

    platform::FmPlayback& playback() { return *playback_; }
    platform::Memory& memory() { return *memory_; }
    // A pointer to the file's byte at `offset`: the offset added to the
    // file's own far pointer.
    platform::FarPtr At(uint16_t offset) const {
        return platform::FarPtr{file_.segment, uint16_t(file_.offset + offset)};
    }
    platform::FarPtr status_address() const { return status_; }
    uint8_t status() const { return memory_->LoadShared(status_.Linear()); }

private:
    std::unique_ptr<platform::Memory> memory_;
    platform::MemoryArena arena_;
    platform::FarPtr status_;
    platform::FarPtr file_;
    std::unique_ptr<platform::FmPlayback> playback_;
};

}  // namespace driver_rig
