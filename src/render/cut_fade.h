#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace render {

// The level at `position` of a straight fade from full level at `start`
// down to silence `length` samples later: 1 before it, 0 after it.
inline double FadeLevel(uint64_t position, uint64_t start, uint64_t length) {
    if (position < start) return 1;
    if (position - start >= length) return 0;
    return double(length - (position - start)) / double(length);
}

// The cut of a song still playing at the time limit: its last samples
// before the cut fall to silence. The samples a fade may yet reach are held
// back until it is known whether the song ends before the cut.
class CutWithFade {
public:
    using Sink = std::function<void(std::span<const float>)>;

    // Cuts after `cut` samples; the fade takes the last `fade` of them (all
    // of them when the cut comes sooner).
    CutWithFade(uint64_t cut, uint64_t fade, Sink sink);

    // Samples the song may still have before the cut.
    uint64_t Room() const { return cut_ - taken_; }
    // The next samples, no more than Room().
    void Take(std::span<const float> samples);
    // The song is over: the held-back samples go out, faded when it was cut.
    void Finish(bool faded);

private:
    const uint64_t cut_;
    const uint64_t fade_start_;
    Sink sink_;
    uint64_t taken_ = 0;
    std::vector<float> held_;
};

}  // namespace render
