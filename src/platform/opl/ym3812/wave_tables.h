#pragma once
#include <array>
#include <cstdint>

// The two ROMs every operator reads. The chip works in the log domain: a
// quarter of a sine is stored as attenuation, the envelope's attenuation is
// added to it, and the exponent ROM turns the sum back into an amplitude.
namespace platform::ym3812 {

struct WaveTables {
    // -log2(sin(x)) over the first quarter of a sine, 256 steps taken at their
    // middles, in 1/256 units of an octave of attenuation: 2137 at the
    // smallest angle down to 0 at the crest.
    std::array<uint16_t, 256> log_sine;
    // 2^(i/256) - 1 in 10 bits: the fraction of an octave of attenuation
    // turned back into the mantissa of an amplitude (the ROM's leading 1 is
    // not stored). 0 at i = 0, 1018 at i = 255.
    std::array<uint16_t, 256> exponent;
};

// The tables, computed from their formulas the first time they are asked for.
const WaveTables& Tables();

}  // namespace platform::ym3812
