#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace render {

// The songs done and the sound rendered so far, as one line on standard
// error redrawn in place, only when standard error is a terminal. Lines for
// standard output go through PrintLine, so they never land inside the bar.
class ProgressBar {
public:
    // `samples` counts what the chip has played, at `rate` Hz.
    ProgressBar(bool shown, size_t songs, const std::atomic<uint64_t>& samples, uint32_t rate);
    // Takes the bar away, leaving the terminal's line empty.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Whether a bar is drawn at all: standard error is a terminal and the
    // user did not ask for quiet.
    static bool ShownOnStandardError(bool quiet);

    // One line on standard output, the bar taken away and drawn again after it.
    void PrintLine(const std::string& line);
    void SongDone();

private:
    void Draw();   // with the lock held
    void Erase();  // likewise
    void Run();

    const bool shown_;
    const size_t songs_;
    const std::atomic<uint64_t>& samples_;
    const uint32_t rate_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    size_t done_ = 0;
    bool drawn_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace render
