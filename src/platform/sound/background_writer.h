#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Runs file writes on a thread of its own, in the order they were posted, so
// the thread that plays the music never waits on a disk.
class BackgroundWriter {
public:
    BackgroundWriter();
    // Runs what is still queued, then stops.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    void Post(std::function<void()> job);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform
