#include "render/sample_levels.h"

#include <algorithm>
#include <cstdlib>

namespace render {

void Amplify(std::span<const int16_t> samples, double gain, std::span<float> levels) {
    for (size_t i = 0; i < samples.size(); ++i) levels[i] = float(samples[i] * gain);
}

uint64_t RoundToSamples(std::span<const float> levels, std::span<int16_t> samples) {
    // 1.5 * 2^23: a level this far up has no bits below the units, and so
    // adding it rounds to the nearest whole number, ties to even, as the
    // FPU rounds (exactly within the 16-bit range, and near enough to be
    // clipped the same outside it).
    constexpr float kRounder = 12582912.0f;
    unsigned clipped = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const float level = levels[i];
        clipped += (level >= 32767.5f) | (level < -32768.5f);
        const int rounded = int(level + kRounder) - int(kRounder);
        samples[i] = int16_t(std::clamp(rounded, -32768, 32767));
    }
    return clipped;
}

void Duplicate(std::span<const int16_t> samples, std::span<int16_t> frames) {
    for (size_t i = 0; i < samples.size(); ++i) {
        frames[2 * i] = samples[i];
        frames[2 * i + 1] = samples[i];
    }
}

void Widen(std::span<const int16_t> samples, std::span<int32_t> wide) {
    std::copy(samples.begin(), samples.end(), wide.begin());
}

int Peak(std::span<const int16_t> samples) {
    int peak = 0;
    for (const int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

}  // namespace render
