#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace platform {

// Where the driver's timer interrupt gets its cadence: an output that asks,
// from a thread of its own, for one block of mono samples at the chip's
// rate after another, until it is destroyed.
class AudioOutput {
public:
    using BlockFn = std::function<void(std::span<int16_t> block)>;
    virtual ~AudioOutput() = default;
};

// The timer interrupt's block, about 10 ms. Every output asks for the
// chip's samples in blocks of this size, whatever size its own are, so the
// chip's stream is cut the same way wherever it goes.
inline constexpr size_t kOutputBlock = 512;

// A clock that keeps real time, `speed` times faster, and plays the blocks
// into silence.
std::unique_ptr<AudioOutput> StartSilentClock(AudioOutput::BlockFn block, unsigned speed);

}  // namespace platform
