#include "platform/sound/silent_clock.h"

#include <vector>

#include "platform/opl/opl.h"
#include "platform/sound/sound.h"

namespace platform {
namespace {

// A clock this far behind (a stopped process, a speed the CPU cannot keep)
// carries on from now instead of racing to catch up.
constexpr std::chrono::seconds kLongestCatchUp{1};

}  // namespace

SilentClock::SilentClock(BlockFn block, unsigned speed, bool held, const Timeline& timeline)
    : block_(std::move(block)),
      speed_(speed == 0 ? 1 : speed),
      timeline_(timeline),
      held_(held),
      from_(timeline.now()),
      thread_([this] { Loop(); }) {}

SilentClock::~SilentClock() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SilentClock::Run(Clock::time_point from) {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        from_ = from;
        blocks_ = 0;
        ++runs_;
    }
    wake_.notify_all();
}

void SilentClock::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

SilentClock::Clock::time_point SilentClock::Due(uint64_t block) const {
    // Exact in nanoseconds: block * 512 * 10^9 stays inside 64 bits for
    // more than a thousand years of music.
    const uint64_t ns = block * kOutputBlock * 1'000'000'000ull / (uint64_t(kOplSampleRate) * speed_);
    return from_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void SilentClock::Loop() {
    std::vector<int16_t> samples(kOutputBlock);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (held_) {
            wake_.wait(lock, [this] { return stop_ || !held_; });
            continue;
        }
        const Clock::time_point due = Due(blocks_);
        const Clock::time_point now = timeline_.now();
        if (now < due) {
            // Not behind: waiting even for a moment gone sleeps out the
            // timer's slack, so a clock that is behind never waits.
            timeline_.WaitUntil(lock, wake_, due);
            continue;
        }
        if (now - due > kLongestCatchUp) {
            from_ = now;
            blocks_ = 0;
        }
        // This wake's blocks, then sleep until the next one's are due. A
        // Run meanwhile counts afresh from its own moment.
        const uint64_t run = runs_;
        for (unsigned i = 0; i < kBlocksPerWake && !stop_ && !held_ && runs_ == run; ++i) {
            lock.unlock();
            block_(samples);
            lock.lock();
            if (runs_ == run) ++blocks_;
        }
    }
}

}  // namespace platform
