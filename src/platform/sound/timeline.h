#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

// Time as the sound output keeps it: the host's steady clock, or, for a
// test, one moved by hand, so that a deadline, a stall or the rest between
// two openings comes exactly when the test says.
class Timeline {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Timeline() = default;
    virtual Clock::time_point now() const = 0;
    // Waits on `wake`, whose lock is held, until it is notified or the
    // timeline reaches `until`; it may also return for neither, so the
    // caller looks again at what it waits for.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           Clock::time_point until) const = 0;
};

// The host's steady clock.
std::shared_ptr<const Timeline> SteadyTimeline();

}  // namespace platform
