/*
 * Supplies the host's real time to code written against Timeline, through one shared object
 * without state.
 */
#include "platform/sound/timeline.h"

namespace platform {
namespace {

class Steady final : public Timeline {
public:
    Clock::time_point now() const override { return Clock::now(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   Clock::time_point until) const override {
        wake.wait_until(lock, until);
    }
};

}  // namespace

std::shared_ptr<const Timeline> SteadyTimeline() {
    // Built on the first call, which C++ makes thread-safe, and shared by later ones.
    static const std::shared_ptr<const Timeline> steady = std::make_shared<Steady>();
    return steady;
}

}  // namespace platform
