#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "platform/dos/memory_arena.h"
#include "platform/resident_driver/fm_playback.h"
#include "platform/machine/memory.h"

class Copl;

namespace platform {

// A CMF file in emulated memory, with a status byte in a block of its own
// below it, and the driver's playback on a chip of the caller's. The file
// ends exactly where its DOS block ends (it starts up to 15 bytes into the
// block, its far pointer at that byte), so the byte after the file is the
// first the driver must never read: the free memory above.
class SongRig {
public:
    SongRig(std::span<const uint8_t> image, Copl& chip, bool log_registers = false);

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

    FmPlayback& playback() { return *playback_; }
    Memory& memory() { return *memory_; }
    // A pointer to the file's byte at `offset`: the offset added to the
    // file's own far pointer.
    FarPtr At(uint16_t offset) const { return FarPtr{file_.segment, uint16_t(file_.offset + offset)}; }
    FarPtr status_address() const { return status_; }
    uint8_t status() const { return memory_->LoadShared(status_.Linear()); }

private:
    std::unique_ptr<Memory> memory_;
    MemoryArena arena_;
    FarPtr status_;
    FarPtr file_;
    std::unique_ptr<FmPlayback> playback_;
};

}  // namespace platform
