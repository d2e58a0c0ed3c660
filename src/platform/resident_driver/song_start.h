#pragma once
#include <cstdint>
#include <functional>

#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"
#include "platform/machine/registers.h"

namespace platform {

// Makes one call of the resident driver: the function in BX, the reply left
// in the registers.
using FmDriverCall = std::function<void(Registers&)>;

// Starts the CMF file whose first byte is at `file` the way a player does,
// from its header: reset; the driver clock for the header's tick rate (the
// divisor cut to 16 bits, as a DOS program hands it over); the instrument
// table and the count its version stores; play. Each pointer is the
// header's offset added to the file's far pointer as one 32-bit value, as a
// real-mode program adds them. Returns play's reply.
uint16_t StartCmfSong(const Memory& memory, FarPtr file, const FmDriverCall& call);

// Starts the song StartCmfSong started once more, with play alone, as a
// program that loops its music does once the status byte reads 0: the
// instruments, the clock and the chip stay as the song left them. Returns
// play's reply.
uint16_t PlayCmfSongAgain(const Memory& memory, FarPtr file, const FmDriverCall& call);

}  // namespace platform
