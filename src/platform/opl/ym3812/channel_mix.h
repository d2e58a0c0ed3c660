#pragma once
#include <cstdint>
#include <span>

#include "platform/opl/ym3812/operator.h"

// A melodic channel over a run of samples without writes: each sample its
// modulator, fed back on itself, then its carrier, modulated by it unless
// the channel is additive; the carrier is heard, and the modulator too when
// additive. The sums go into the run's mix.
namespace platform::ym3812 {

// `late`: the chip adds channels 6-8 up before their carriers are done, so
// each sample hears their carriers' output of the sample before.
void MixChannel(const Channel& ch, Operator& modulator, Operator& carrier, uint16_t timer, bool late,
                std::span<int32_t> mix);

}  // namespace platform::ym3812
