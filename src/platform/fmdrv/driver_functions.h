#pragma once
#include <cstdint>

#include "platform/machine/registers.h"

namespace platform {

class FmPlayback;

// The driver's functions, by the number a caller puts in BX. Arguments come
// in AX DX CX DI, the reply goes back in AX (DX:AX for function 1):
//   0 version: AX = 0100h (1.00)
//   1 status address := DX:AX; replies the address used before
//   2 instrument table := DX:AX, CX records of 16 bytes
//   3 system clock divisor := AX (recorded: the timer is the driver's own)
//   4 driver clock divisor := AX: kTimerClock / AX ticks a second, 0 meaning 65536
//   5 transpose every note by AX semitones (signed)
//   6 play the music at DX:AX: AX 0, or 1 when music is playing or paused
//   7 stop: AX 0, or 1 when no music was playing
//   8 reset: the starting state, whatever the driver was doing; AX 0
//   9 pause: AX 0, or 1 when nothing plays
//  10 resume: AX 0, or 1 when nothing is paused
//  12, 13, 14 take their arguments (14: AX DX CX DI) and do nothing, AX 0:
//     entries that earlier drivers kept for purposes never published.
// Function 11 (a sysex callback into the caller) and any other number reply
// AX FFFFh and do nothing.
// Status byte: FFh from play, the value of a marker (controller 66h, 1-127),
// unchanged while paused, 0 when the song ends or is stopped.
enum class FmFunction : uint16_t {
    kVersion = 0,
    kStatusAddress = 1,
    kInstruments = 2,
    kSystemClock = 3,
    kDriverClock = 4,
    kTranspose = 5,
    kPlay = 6,
    kStop = 7,
    kReset = 8,
    kPause = 9,
    kResume = 10,
    kUnpublished12 = 12,
    kUnpublished13 = 13,
    kUnpublished14 = 14,
};

inline constexpr uint16_t kFmDriverVersion = 0x0100;

// The input clock of the PC's programmable interval timer, in Hz: the driver
// clock's divisor divides it into ticks.
inline constexpr uint32_t kTimerClock = 1193180;

// Runs the function `regs` asks for on `playback` and leaves the reply in
// `regs`. The caller holds whatever lock the playback needs.
void CallFmFunction(FmPlayback& playback, Registers& regs);

}  // namespace platform
