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
// error redrawn in place, only when standard error is a terminal. It is
// drawn with carriage returns and blanks alone, which every terminal takes
// (a dumb one knows no erasing). Lines for standard output go through
// PrintLine, so they never land inside the bar.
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

    // One line on standard output (WriteToStandardOutput), the bar taken
    // away and drawn again after it.
    void PrintLine(const std::string& line);
    // A song is done: written, or failed. One a break interrupted is not.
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
    size_t drawn_ = 0;  // the columns the bar on the terminal takes; 0: none drawn
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Last: it starts once everything above is ready. Where the system
    // starts no thread, the bar is drawn only as songs are done.
    std::thread thread_;
};

}  // namespace render
