#pragma once
#include <cstdint>

// An operator's phase: a count whose bits 9-18 are the angle into one cycle
// of the waveform (1024 steps); the bits above wrap unheard. Each sample adds
// the F-number shifted up by the block and scaled by the multiplier.
namespace platform::ym3812 {

// MULT's factors, doubled so that MULT 0 (a half) is a whole number; 11 and
// 13 are 10 and 12 again, 15 is 14 again.
inline constexpr uint8_t kDoubledMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// What one sample adds to the phase for an F-number (with vibrato applied),
// block and MULT.
inline uint32_t PhaseStep(uint16_t fnum, uint8_t block, uint8_t multiple) {
    const uint32_t base = (uint32_t(fnum) << block) >> 1;
    return (base * kDoubledMultiple[multiple]) >> 1;
}

}  // namespace platform::ym3812
