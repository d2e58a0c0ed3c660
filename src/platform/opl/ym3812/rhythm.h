#pragma once
#include <cstdint>

// The angles of rhythm mode's noisy drums. The hi-hat, snare and top cymbal
// do not follow their own phases: each sounds at one of a few fixed angles
// picked by bits of the hi-hat's phase (channel 7's modulator), the top
// cymbal's (channel 8's carrier) and the noise.
namespace platform::ym3812 {

// The metallic bit the hi-hat and top cymbal share: set when any of three
// bit patterns of the two phases' angles is.
inline bool CymbalBit(uint16_t hi_hat_angle, uint16_t cymbal_angle) {
    const uint16_t h = hi_hat_angle, c = cymbal_angle;
    return ((h & 0x08) | (((h >> 5) ^ h) & 0x04) | (((c >> 2) ^ c) & 0x08)) != 0;
}

// The hi-hat: near the crest of the half the metallic bit picks, nearer
// still where the noise differs from it.
inline uint16_t HiHatAngle(bool cymbal_bit, bool noise) {
    return uint16_t((cymbal_bit ? 0x200 : 0) | (0x34 << ((cymbal_bit != noise) ? 2 : 0)));
}

// The snare: the crest of either half, by bit 8 of the hi-hat's angle, the
// half flipped by the noise.
inline uint16_t SnareAngle(uint16_t hi_hat_angle, bool noise) {
    return uint16_t((0x100 << ((hi_hat_angle >> 8) & 1)) ^ (noise ? 0x100 : 0));
}

// The top cymbal: the crest of the half the metallic bit picks.
inline uint16_t CymbalAngle(bool cymbal_bit) { return uint16_t(0x100 | (cymbal_bit ? 0x200 : 0)); }

}  // namespace platform::ym3812
