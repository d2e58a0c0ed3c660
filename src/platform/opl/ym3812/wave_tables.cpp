/*
 * Builds both ROM tables in a function-local static, so concurrent first callers wait for one
 * computation and later ones share it.
 */
#include "platform/opl/ym3812/wave_tables.h"

#include <cmath>
#include <numbers>

namespace platform::ym3812 {
namespace {

WaveTables Compute() {
    WaveTables t{};
    for (int i = 0; i < 256; ++i) {
        // The half step keeps the angle off 0, where the logarithm has no finite value.
        const double angle = (i + 0.5) * std::numbers::pi / 512.0;
        t.log_sine[i] = uint16_t(std::lround(-std::log2(std::sin(angle)) * 256.0));
        t.exponent[i] = uint16_t(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    return t;
}

}  // namespace

const WaveTables& Tables() {
    static const WaveTables tables = Compute();
    return tables;
}

}  // namespace platform::ym3812
