/*
 * Merges the two ROM tables into lookups by full angle and by summed attenuation, so sounding an
 * operator needs no branch on quarter or waveform.
 */
#include "platform/opl/ym3812/waveform.h"

#include "platform/opl/ym3812/wave_tables.h"

namespace platform::ym3812 {
namespace {

// Sixteen whole octaves: even 4084 shifted down by 16 is 0, whatever envelope is added.
constexpr int16_t kMuted = 0x1000;
constexpr uint16_t kNegative = 0x8000;

WaveShapes Make() {
    const WaveTables& t = Tables();
    WaveShapes s{};
    for (int angle = 0; angle < 1024; ++angle) {
        // The quarter read forwards in the first and third quarters,
        // backwards in the second and fourth.
        const int16_t half = int16_t((angle & 0x100) ? t.log_sine[~angle & 0xFF] : t.log_sine[angle & 0xFF]);
        const bool negative = (angle & 0x200) != 0;
        s.log[0][angle] = int16_t(half | (negative ? kNegative : 0));
        s.log[1][angle] = negative ? kMuted : half;
        s.log[2][angle] = half;
        s.log[3][angle] = (angle & 0x100) ? kMuted : int16_t(t.log_sine[angle & 0xFF]);
    }
    for (int level = 0; level < int(s.amplitude.size()); ++level) {
        // The ROM is read backwards because attenuation lowers the amplitude: level 256 reads
        // entry 255, giving 4084 >> 1 = 2042.
        s.amplitude[level] = uint16_t(((t.exponent[~level & 0xFF] | 0x400) << 1) >> (level >> 8));
    }
    return s;
}

}  // namespace

const WaveShapes& Shapes() {
    static const WaveShapes shapes = Make();
    return shapes;
}

}  // namespace platform::ym3812
