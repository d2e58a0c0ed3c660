#pragma once
#include <cstdint>

namespace platform {

// An OPL2 pitch: the 10-bit F-number of registers A0h/B0h and the 3-bit block.
struct OplPitch {
    uint16_t fnum = 0;
    uint8_t block = 0;
    friend constexpr bool operator==(OplPitch, OplPitch) = default;
};

// The driver's pitch table: 64 steps a semitone over one octave from C.
inline constexpr int kPitchStepsPerSemitone = 64;
inline constexpr int kPitchStepsPerOctave = 12 * kPitchStepsPerSemitone;

// The F-number of table step `step` (0-767).
uint16_t PitchTableFnum(int step);

// The pitch of MIDI note `note` (0-127), raised or lowered by `fine` table
// steps. The driver looks the note's block and semitone up rather than
// working them out, so notes 0-23 share block 0 and notes 120-127 all play
// block 7's B; a fine offset past either end of the octave moves one block,
// and stops at the bottom of block 0 and the top of block 7.
OplPitch NotePitch(int note, int fine = 0);

}  // namespace platform
