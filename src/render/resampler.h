#pragma once
#include <cstdint>
#include <span>
#include <vector>

typedef struct soxr* soxr_t;

namespace render {

// Mono samples, at the 16-bit scale but not yet rounded to it, from the
// chip's rate to another, through libsoxr to 16-bit precision: flat to
// within a hundredth of a decibel up to nine tenths of the lower rate's
// Nyquist frequency, and no alias or image above the 16-bit noise floor.
// Its buffers grow over the first blocks it is given, to what it is given
// at once, and at the end: given a block at a time, it takes no more
// memory between.
class Resampler {
public:
    // std::bad_alloc where the process has not the room for it.
    Resampler(uint32_t from_rate, uint32_t to_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts the next input samples; `end` with the last of them flushes
    // what the filter still holds. Returns the output they make, valid
    // until the next call.
    std::span<const float> Convert(std::span<const float> in, bool end);

private:
    soxr_t soxr_;
    double ratio_;
    std::vector<float> out_;
};

}  // namespace render
