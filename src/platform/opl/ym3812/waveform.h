#pragma once
#include <array>
#include <cstdint>

// An operator's output for an angle and an attenuation: the waveform's
// log-sine at the angle, the attenuation added, and the sum turned back into
// a signed amplitude of up to 4084 by the exponent ROM (256 steps an octave).
// The OPL2's four waveforms are the sine, its positive half, its rectified
// whole and the rising quarter of each half; what a waveform leaves out
// carries an attenuation beyond any amplitude. A negative half comes out as
// the one's complement of the positive one, so even silence is 0 or -1.
namespace platform::ym3812 {

struct WaveShapes {
    // Per waveform and angle (0-1023): the log-sine attenuation, 1000h where
    // the waveform is silent, negated (its bit 15 set) in the sine's
    // negative half.
    std::array<std::array<int16_t, 1024>, 4> log;
    // Per attenuation in 1/256 octaves, log-sine and envelope added
    // (at most 0FFFh + 1FFh * 8): the exponent ROM's entry with its leading
    // 1, doubled, and shifted down by the whole octaves: 4084 at 0.
    std::array<uint16_t, 0x2000> amplitude;
};

// The shapes, made from the ROM tables the first time they are asked for.
const WaveShapes& Shapes();

// The output for a waveform's entry at an angle (WaveShapes::log) and an
// envelope attenuation of 0-1FFh in 0.1875 dB steps, given times 8 (the
// exponent's 1/256 octaves).
inline int WaveOutput(const WaveShapes& s, int entry, int attenuation_x8) {
    return s.amplitude[(entry & 0x7FFF) + attenuation_x8] ^ (entry >> 15);
}

// The output of an operator nobody can hear: the sign alone.
inline int SilentOutput(int entry) { return entry >> 15; }

}  // namespace platform::ym3812
