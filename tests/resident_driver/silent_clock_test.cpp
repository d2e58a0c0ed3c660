#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/resident_driver/audio_output.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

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
        const auto until = std::chrono::steady_clock::now() + 200us;
        while (std::chrono::steady_clock::now() < until) {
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
    std::unique_ptr<AudioOutput> clock = StartSilentClock(block, 1000);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reached.wait_for(lock, 60s, [&] { return blocks >= kLast; }));
    }
    clock.reset();
    EXPECT_EQ(switches_at_last - switches_at_first, 0);
}

}  // namespace
}  // namespace platform
