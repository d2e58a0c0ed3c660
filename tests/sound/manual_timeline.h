#pragma once
// Time for the sound route that only a test moves, and a way to see what
// the route's threads wait for: a stall, a deadline, the rest between two
// openings are then met at the moment the test says, however busy the
// machine.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/sound/timeline.h"

namespace sound_test {

class ManualTimeline final : public platform::Timeline {
public:
    Clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    // Each look at the time is noted, so a test can tell that a thread has
    // seen the time as it is and goes on waiting. A notification ends the
    // wait at once; the time the test moves is looked at again every few
    // milliseconds.
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   Clock::time_point until) const override {
        uint64_t id;
        {
            std::lock_guard mine(mutex_);
            id = next_id_++;
        }
        for (;;) {
            {
                std::lock_guard mine(mutex_);
                waits_[id] = {until, now_};
                looked_.notify_all();
                if (now_ >= until) break;
            }
            if (wake.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::no_timeout) break;
        }
        std::lock_guard mine(mutex_);
        waits_.erase(id);
    }

    void Advance(Clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

    // The moment a thread waits for, between `from` and `to`, once it has
    // seen the time as it now is; none within a minute.
    std::optional<Clock::time_point> AwaitWaitBetween(Clock::time_point from, Clock::time_point to) const {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> found;
        looked_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& [id, wait] : waits_) {
                if (wait.seen == now_ && wait.until >= from && wait.until <= to) found = wait.until;
            }
            return found.has_value();
        });
        return found;
    }

private:
    struct Wait {
        Clock::time_point until, seen;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable looked_;
    Clock::time_point now_ = Clock::time_point(std::chrono::hours(1));
    mutable uint64_t next_id_ = 0;
    mutable std::map<uint64_t, Wait> waits_;
};

}  // namespace sound_test
