#pragma once
#include <algorithm>
#include <cstdint>

#include "platform/opl/ym3812/wave_tables.h"

// An operator's output for an angle and an attenuation: the waveform's
// log-sine, the attenuation added, and the sum turned back into a signed
// 13-bit amplitude (at most 4084, 8 fractional bits of attenuation per
// halving). The OPL2's four waveforms are the sine, its positive half, its
// rectified whole and the rising quarter of each half; the parts a waveform
// leaves out come from an attenuation beyond any amplitude.
namespace platform::ym3812 {

// An attenuation that silences whatever is added to it.
inline constexpr uint16_t kMuted = 0x1000;

// The log-sine of an angle within a half cycle (0-511): the quarter read
// forwards, then backwards.
inline uint16_t HalfSineLog(const WaveTables& t, uint16_t angle) {
    return (angle & 0x100) ? t.log_sine[~angle & 0xFF] : t.log_sine[angle & 0xFF];
}

// 2^-(attenuation / 256) as the chip computes it, 4084 at 0; anything from
// 1000h on is 0.
inline int16_t Amplitude(const WaveTables& t, uint32_t attenuation) {
    attenuation = std::min<uint32_t>(attenuation, 0x1FFF);
    return int16_t(((t.exponent[~attenuation & 0xFF] | 0x400) << 1) >> (attenuation >> 8));
}

// The output for `angle` (only its low ten bits count) on `wave` (0-3) at
// `attenuation` (the envelope's 0-1FFh). A negative half comes out as the
// one's complement of the positive one, so even silence is 0 or -1.
inline int16_t WaveOutput(uint8_t wave, uint16_t angle, uint16_t attenuation) {
    const WaveTables& t = Tables();
    angle &= 0x3FF;
    const bool negative_half = (angle & 0x200) != 0;
    uint32_t log;
    switch (wave) {
        case 0: log = HalfSineLog(t, angle); break;
        case 1: log = negative_half ? kMuted : HalfSineLog(t, angle); break;
        case 2: log = HalfSineLog(t, angle); break;
        default: log = (angle & 0x100) ? kMuted : t.log_sine[angle & 0xFF]; break;
    }
    const int16_t amplitude = Amplitude(t, log + (uint32_t(attenuation) << 3));
    return wave == 0 && negative_half ? int16_t(~amplitude) : amplitude;
}

}  // namespace platform::ym3812
