#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

// Where the driver's timer interrupt gets its cadence: an output that asks,
// from a thread of its own, for one block of mono samples at 49716 Hz after
// another, until it is destroyed.
class AudioOutput {
public:
    using BlockFn = std::function<void(std::span<int16_t> block)>;
    virtual ~AudioOutput() = default;
};

// Samples a block of about 10 ms holds.
inline constexpr size_t kOutputBlock = 512;

// The default sound device through SDL. Null when there is none, with the
// reason in `why_not`.
std::unique_ptr<AudioOutput> OpenSoundDevice(AudioOutput::BlockFn block, std::string& why_not);

// A clock that keeps real time, `speed` times faster, and plays the blocks
// into silence.
std::unique_ptr<AudioOutput> StartSilentClock(AudioOutput::BlockFn block, unsigned speed);

}  // namespace platform
