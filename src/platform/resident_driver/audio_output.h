#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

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

// A sound device: it asks for blocks as the listener needs them, until it
// is destroyed or goes away (its server stopped, the device unplugged, or it
// stops asking), when `lost` is called once with the reason and nothing more
// is asked of `block`.
class SoundOutput : public AudioOutput {
public:
    struct Events {
        BlockFn block;
        std::function<void(const std::string& reason)> lost;
    };
    // Null when nothing opens, with the reason in `why_not`.
    using Open = std::function<std::unique_ptr<SoundOutput>(Events events, std::string& why_not)>;

    // How much of the stream it holds before the listener hears it.
    virtual size_t held_samples() const = 0;
    // When its next block would have fallen due, had it gone on asking.
    virtual std::chrono::steady_clock::time_point next_due() const = 0;
};

// A clock that keeps real time, `speed` times faster, and plays the blocks
// into silence.
std::unique_ptr<AudioOutput> StartSilentClock(AudioOutput::BlockFn block, unsigned speed);

}  // namespace platform
