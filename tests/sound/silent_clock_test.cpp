#include "platform/sound/silent_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/opl/opl.h"
#include "platform/sound/sound.h"
#include "manual_timeline.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Blocks reached, and when each was played, by the clock's time.
struct Played {
    explicit Played(const Timeline& timeline) : timeline(timeline) {}
    const Timeline& timeline;
    std::mutex mutex;
    std::condition_variable reached;
    std::vector<Clock::time_point> at;

    SilentClock::BlockFn Fn() {
        return [this](std::span<int16_t>) {
            std::lock_guard lock(mutex);
            at.push_back(timeline.now());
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
// before its time comes: a wake's blocks fall due from its first one on,
// counted exactly from the start, a start in the past too (the blocks a
// stalled device missed run at once). Time moves only when the test moves
// it, so a busy machine changes nothing here.
TEST(SilentClock, PlaysSeveralBlocksAWakeNeverAheadOfTheirTime) {
    constexpr size_t kWake = SilentClock::kBlocksPerWake;
    sound_test::ManualTimeline timeline;
    Played played(timeline);
    SilentClock clock(played.Fn(), 1, true, timeline);
    const auto from = timeline.now() - 100ms;  // about ten blocks ago
    const auto due = [&](size_t n) {
        return from + std::chrono::nanoseconds(n * kOutputBlock * 1'000'000'000ull / kOplSampleRate);
    };
    clock.Run(from);
    // The missed blocks run at once, a wake's worth at a time, until the
    // first block of a wake lies ahead: the clock waits for it.
    size_t next = kWake;
    while (due(next) <= timeline.now()) next += kWake;
    for (int wake = 0; wake < 4; ++wake) {
        ASSERT_EQ(timeline.AwaitWaitBetween(due(next), due(next)), due(next)) << "wake " << wake;
        {
            std::lock_guard lock(played.mutex);
            EXPECT_EQ(played.at.size(), next) << "wake " << wake;
        }
        timeline.Advance(due(next) - timeline.now());
        next += kWake;
    }
    ASSERT_TRUE(played.WaitFor(next));
    clock.Hold();
    std::lock_guard lock(played.mutex);
    for (size_t n = 0; n < played.at.size(); ++n) EXPECT_GE(played.at[n], due(n / kWake * kWake)) << n;
}

}  // namespace
}  // namespace platform
