#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "platform/sound/timeline.h"

namespace platform {

// Where the driver's timer interrupt gets its cadence when nobody listens:
// a clock that keeps real time, `speed` times faster, and plays the blocks
// into silence. It runs several blocks at each wake, about 6 wakes a
// second, and times every block from the count of samples played, so the
// music keeps its time to the sample however long it runs.
class SilentClock {
public:
    using Clock = std::chrono::steady_clock;
    using BlockFn = std::function<void(std::span<int16_t> block)>;

    // Blocks of kOutputBlock samples in one wake: about 165 ms. Nobody
    // hears them, and a wake costs the processor more than the chip's
    // work for a few blocks.
    static constexpr unsigned kBlocksPerWake = 16;

    // Running from now on, or held until Run; keeping `timeline`'s time.
    SilentClock(BlockFn block, unsigned speed, bool held = false, const Timeline& timeline = *SteadyTimeline());
    ~SilentClock();
    SilentClock(const SilentClock&) = delete;
    SilentClock& operator=(const SilentClock&) = delete;

    // Blocks fall due from `from` on; those due already run at once.
    void Run(Clock::time_point from);
    // No block falls due any more; one under way finishes.
    void Hold();

private:
    void Loop();
    Clock::time_point Due(uint64_t block) const;

    BlockFn block_;
    const unsigned speed_;
    const Timeline& timeline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_;
    bool stop_ = false;
    Clock::time_point from_;
    uint64_t blocks_ = 0;  // played since from_
    uint64_t runs_ = 0;    // calls of Run so far
    std::thread thread_;   // last: it starts once everything above is ready
};

}  // namespace platform
