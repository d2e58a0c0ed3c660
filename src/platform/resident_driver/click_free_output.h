#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform {

// What a listener hears of the chip: its samples a few milliseconds late,
// so that where the chip stops (a pause, the end of its ringing, a cut) its
// last samples fall smoothly to silence, and where it starts again in the
// middle of a sound (a resume) its first ones rise from it. A hard step to
// or from silence is a click. Between those moments every sample is the
// chip's own, in order: nothing is dropped or added but the silence.
class ClickFreeOutput {
public:
    // About 5 ms of fade, which is also how late the samples are.
    static constexpr size_t kRamp = 256;
    // The timer interrupt: fills a block, the chip's samples first, and
    // returns how many the chip played; the rest is silence.
    using Source = std::function<size_t(std::span<int16_t>)>;

    explicit ClickFreeOutput(Source source);

    // The next block for the listener, at most the timer interrupt's block.
    void Fill(std::span<int16_t> out);
    // Blocks of silence in a row since the chip stopped and its last
    // samples went out.
    size_t quiet_blocks() const { return quiet_blocks_; }

private:
    void FadeOutTail();

    Source source_;
    std::array<int16_t, kRamp> gains_{};  // rising, 1/32768 steps
    std::vector<int16_t> block_;
    std::vector<int16_t> pending_;  // the chip's samples not yet out, the last kRamp held back while it plays
    bool stopped_ = true;           // the chip stands still
    bool started_ = false;          // it has played since the output began
    size_t fade_in_at_ = kRamp;     // how far a fade-in has come; kRamp: none under way
    size_t quiet_blocks_ = 0;
};

}  // namespace platform
