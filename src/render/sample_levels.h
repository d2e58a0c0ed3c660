#pragma once
// The arithmetic a render does on every sample, each a loop the compiler
// makes vector code of: this file alone is built for that (-O3), since it
// is all the cost of a render besides the chip's and the libraries'.
#include <cstddef>
#include <cstdint>
#include <span>

namespace render {

// The chip's samples at `gain`, as levels at the 16-bit scale.
void Amplify(std::span<const int16_t> samples, double gain, std::span<float> levels);

// The most a level may be from 0 for RoundToSamples: what the render's
// gain at its most makes of the chip's loudest sample, many times over.
inline constexpr float kMostLevel = 1 << 30;

// Each level (within kMostLevel) rounded to the nearest 16-bit sample,
// ties to even; one that rounds past the loudest sample of its sign is
// clipped to it. Returns how many were clipped.
uint64_t RoundToSamples(std::span<const float> levels, std::span<int16_t> samples);

// Each sample twice: as both channels of a stereo frame.
void Duplicate(std::span<const int16_t> samples, std::span<int16_t> frames);

// Each sample as a 32-bit one, as libFLAC takes them.
void Widen(std::span<const int16_t> samples, std::span<int32_t> wide);

// The loudest sample's distance from 0.
int Peak(std::span<const int16_t> samples);

}  // namespace render
