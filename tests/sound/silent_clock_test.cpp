#include "platform/sound/silent_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/opl/opl.h"
#include "platform/sound/sound.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Blocks reached, and when each was played.
struct Played {
    std::mutex mutex;
    std::condition_variable reached;
    std::vector<Clock::time_point> at;

    SilentClock::BlockFn Fn() {
        return [this](std::span<int16_t>) {
            std::lock_guard lock(mutex);
            at.push_back(Clock::now());
            reached.notify_all();
        };
    }
    bool WaitFor(size_t blocks) {
        std::unique_lock lock(mutex);
        return reached.wait_for(lock, 60s, [&] { return at.size() >= blocks; });
    }
};

// A speed the blocks cannot keep: the clock runs them back to back and never
// sleeps, since even a wait for a moment already gone sleeps out the
// timer's slack, block after block. Each block here takes longer than its
// period however fast the machine; the clock thread's own count of
// voluntary context switches shows whether it slept in between.
TEST(SilentClock, AtASpeedTheBlocksCannotKeepItNeverSleeps) {
    constexpr int kFirst = 10, kLast = 60;
    std::atomic<int> blocks{0};
    std::atomic<long> switches_at_first{0}, switches_at_last{0};
    std::mutex mutex;  // taken only to say the last block is done, so the clock never waits for it before
    std::condition_variable reached;
    auto block = [&](std::span<int16_t>) {
        const auto until = Clock::now() + 200us;
        while (Clock::now() < until) {
        }
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        const int done = ++blocks;
        if (done == kFirst) switches_at_first = usage.ru_nvcsw;
        if (done == kLast) {
            switches_at_last = usage.ru_nvcsw;
            std::lock_guard lock(mutex);
            reached.notify_all();
        }
    };
    auto clock = std::make_unique<SilentClock>(block, 1000);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reached.wait_for(lock, 60s, [&] { return blocks >= kLast; }));
    }
    clock.reset();
    EXPECT_EQ(switches_at_last - switches_at_first, 0);
}

// At real time the clock plays its blocks a few at a wake, and never one
// before its time comes: block n is played no sooner than n blocks' worth of
// samples after the start, counted exactly, from a start in the past too
// (the blocks a stalled device missed run at once).
TEST(SilentClock, PlaysSeveralBlocksAWakeNeverAheadOfTheirTime) {
    Played played;
    SilentClock clock(played.Fn(), 1, true);
    const auto from = Clock::now() - 100ms;  // about ten blocks ago
    clock.Run(from);
    ASSERT_TRUE(played.WaitFor(40));
    clock.Hold();
    std::lock_guard lock(played.mutex);
    const auto due = [&](size_t n) {
        return from + std::chrono::nanoseconds(n * kOutputBlock * 1'000'000'000ull / kOplSampleRate);
    };
    size_t wakes = 1;
    for (size_t n = 0; n < 40; ++n) {
        // A wake's blocks fall due from its first one on.
        const size_t first_of_wake = n / SilentClock::kBlocksPerWake * SilentClock::kBlocksPerWake;
        EXPECT_GE(played.at[n], due(first_of_wake)) << n;
        if (n > 0 && played.at[n] - played.at[n - 1] > 5ms) ++wakes;
    }
    // The ten blocks missed came at once; the rest four to a wake (a busy
    // machine can only join wakes, never split them).
    EXPECT_LE(wakes, 1 + (40 - 10) / SilentClock::kBlocksPerWake);
}

}  // namespace
}  // namespace platform
