#pragma once
#include <cstdint>
#include <span>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace render {

// Mono samples from the chip's rate to another, through libsamplerate.
class Resampler {
public:
    Resampler(uint32_t from_rate, uint32_t to_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts the next input samples; `end` with the last of them flushes
    // what the filter still holds. Returns the output they make, valid
    // until the next call.
    std::span<const int16_t> Convert(std::span<const int16_t> in, bool end);

private:
    SRC_STATE* state_;
    double ratio_;
    std::vector<float> in_, out_;
    std::vector<int16_t> result_;
};

}  // namespace render
