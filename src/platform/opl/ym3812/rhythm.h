#pragma once
#include <cstdint>
#include <span>

#include "platform/opl/ym3812/modulation.h"
#include "platform/opl/ym3812/operator.h"

// Rhythm mode's five drums on channels 6-8 over a run of samples without
// writes. The bass drum is channel 6 as a melodic channel plays it; the
// tom-tom is channel 8's modulator on its own phase, without feedback. The
// hi-hat, snare and top cymbal do not follow their own phases: each sounds
// at one of a few fixed angles picked by bits of the hi-hat's phase
// (channel 7's modulator), the top cymbal's (channel 8's carrier) and the
// noise, which steps once a sample. Each drum is heard twice over, and the
// carriers' drums, like any carrier of channels 6-8, a sample late.
namespace platform::ym3812 {

struct RhythmOperators {
    const Channel& bass_drum_channel;
    Operator& bass_drum_modulator;
    Operator& bass_drum;
    Operator& hi_hat;
    Operator& snare;
    Operator& tom_tom;
    Operator& cymbal;
};

void MixRhythm(const RhythmOperators& drums, Modulation& m, std::span<int32_t> mix);

}  // namespace platform::ym3812
