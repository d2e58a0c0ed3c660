#include "platform/sound/background_writer.h"

namespace platform {

BackgroundWriter::BackgroundWriter() : thread_([this] { Run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BackgroundWriter::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void BackgroundWriter::Run() {
    std::vector<std::function<void()>> jobs;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopped, and nothing left
        jobs.swap(queue_);
        lock.unlock();
        for (auto& job : jobs) job();
        jobs.clear();
        lock.lock();
    }
}

}  // namespace platform
