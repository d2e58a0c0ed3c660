#include "platform/opl/ym3812/waveform.h"

#include "platform/opl/ym3812/wave_tables.h"

namespace platform::ym3812 {
namespace {

constexpr uint16_t kMuted = 0x1000;
constexpr uint16_t kNegative = 0x8000;

WaveShapes Make() {
    const WaveTables& t = Tables();
    WaveShapes s{};
    for (int angle = 0; angle < 1024; ++angle) {
        // The quarter read forwards in the first and third quarters,
        // backwards in the second and fourth.
        const uint16_t half = (angle & 0x100) ? t.log_sine[~angle & 0xFF] : t.log_sine[angle & 0xFF];
        const bool negative = (angle & 0x200) != 0;
        s.log[0][angle] = uint16_t(half | (negative ? kNegative : 0));
        s.log[1][angle] = negative ? kMuted : half;
        s.log[2][angle] = half;
        s.log[3][angle] = (angle & 0x100) ? kMuted : t.log_sine[angle & 0xFF];
    }
    for (int f = 0; f < 256; ++f) s.amplitude[f] = uint32_t((t.exponent[~f & 0xFF] | 0x400) << 1);
    return s;
}

}  // namespace

const WaveShapes& Shapes() {
    static const WaveShapes shapes = Make();
    return shapes;
}

}  // namespace platform::ym3812
