#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/resident_driver/audio_output.h"
#include "platform/resident_driver/opl_chip.h"

namespace platform {
namespace {

class SilentClock final : public AudioOutput {
public:
    SilentClock(BlockFn block, unsigned speed)
        : block_(std::move(block)),
          period_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(double(kOutputBlock) / kOplSampleRate / speed))),
          thread_([this] { Run(); }) {}

    ~SilentClock() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        std::vector<int16_t> samples(kOutputBlock);
        Clock::time_point due = Clock::now();
        std::unique_lock lock(mutex_);
        while (!stop_) {
            lock.unlock();
            block_(samples);
            lock.lock();
            due += period_;
            const Clock::time_point now = Clock::now();
            if (now >= due) {
                // Behind: the next block is due already, and even a wait for
                // a moment gone would sleep out the timer's slack. A clock
                // that fell far behind (a busy machine, a speed the CPU
                // cannot keep) carries on from now instead of racing to
                // catch up.
                if (now > due + 8 * period_) due = now;
                continue;
            }
            wake_.wait_until(lock, due, [this] { return stop_; });
        }
    }

    BlockFn block_;
    const Clock::duration period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace

std::unique_ptr<AudioOutput> StartSilentClock(AudioOutput::BlockFn block, unsigned speed) {
    return std::make_unique<SilentClock>(std::move(block), speed == 0 ? 1 : speed);
}

}  // namespace platform
