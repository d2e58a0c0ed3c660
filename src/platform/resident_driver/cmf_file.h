#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"
#include "platform/resident_driver/cmf_layout.h"

namespace platform {

// The PIT input clock the driver's tick rate divides: a rate below
// kMinTicksPerSecond needs a divisor of more than 16 bits.
inline constexpr uint32_t kTimerClock = 1193180;
inline constexpr uint16_t kMinTicksPerSecond = 19;

// Why a file cannot be handed to the driver.
enum class CmfProblem {
    kNone,
    kNoSignature,  // not "CTMF"
    kShorterThanHeader,
    kInstrumentsOutside,  // the instrument table reaches past the end of the file
    kMusicOutside,        // the music data begins at or past the end of the file
    kTickRateTooLow,      // 0 to 18 ticks a second: no 16-bit timer divisor
};

// A few words on the problem, for the line that reports it.
const char* CmfProblemText(CmfProblem problem);

// Checks a file image of `size` bytes at `start` in emulated memory.
CmfProblem CheckCmfImage(const Memory& memory, FarPtr start, uint32_t size);

// The instrument count as the file's version stores it.
uint16_t CmfInstrumentCount(const Memory& memory, FarPtr start);

// The title, composer or remarks text at the header word `field`; empty when
// the offset is 0, points outside the file or at or past the instrument table.
std::string CmfHeaderText(const Memory& memory, FarPtr start, uint32_t size, uint32_t field);

}  // namespace platform
