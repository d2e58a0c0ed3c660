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
    // the waveform is silent, with bit 15 set in the sine's negative half.
    std::array<std::array<uint16_t, 1024>, 4> log;
    // Per fraction of an octave of attenuation: the exponent ROM's entry
    // with its leading 1, doubled (4084 down to 2048).
    std::array<uint32_t, 256> amplitude;
};

// The shapes, made from the ROM tables the first time they are asked for.
const WaveShapes& Shapes();

// The output for a waveform's entry at an angle (WaveShapes::log) and an
// envelope attenuation of 0-1FFh (0.1875 dB steps, 8 per octave step of
// the exponent's 256). The sum never reaches 2000h: the shift stays below 32.
inline int16_t WaveOutput(const WaveShapes& s, uint16_t entry, uint16_t attenuation) {
    const uint32_t level = (entry & 0x7FFFu) + (uint32_t(attenuation) << 3);
    const uint32_t amplitude = s.amplitude[level & 0xFF] >> (level >> 8);
    return int16_t(amplitude ^ -uint32_t(entry >> 15));
}

// The output of an operator nobody can hear: the sign alone.
inline int16_t SilentOutput(uint16_t entry) { return int16_t(-int(entry >> 15)); }

}  // namespace platform::ym3812
