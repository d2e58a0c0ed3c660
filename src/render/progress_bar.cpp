#include "render/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "render/song_report.h"
#include "render/standard_output.h"

namespace render {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 24;

// The columns a bar may take: one short of the terminal's on standard
// error, so it never wraps and redrawing from the line's start always
// lands on it.
size_t Room() {
    winsize size{};
    const size_t columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    return columns - 1;
}

}  // namespace

bool ProgressBar::ShownOnStandardError(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(bool shown, size_t songs, const std::atomic<uint64_t>& samples, uint32_t rate)
    : shown_(shown), songs_(songs), samples_(samples), rate_(rate) {
    if (!shown_) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to spare: the bar is drawn as songs are done.
    }
}

ProgressBar::~ProgressBar() {
    if (!shown_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        Erase();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ProgressBar::PrintLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    Erase();
    WriteToStandardOutput(line + "\n");
    if (shown_) Draw();
}

void ProgressBar::SongDone() {
    std::lock_guard lock(mutex_);
    ++done_;
    if (shown_) Draw();
}

void ProgressBar::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        Draw();
        wake_.wait_for(lock, kRedrawEvery, [this] { return stop_; });
    }
}

void ProgressBar::Draw() {
    if (stop_) return;
    const size_t filled = songs_ == 0 ? kBarCells : done_ * kBarCells / songs_;
    const double sound = double(samples_.load()) / rate_;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string text = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] " +
                       std::to_string(done_) + "/" + std::to_string(songs_) + " songs, " + ClockText(sound) +
                       " of sound";
    if (wall > 0.5) text += ", " + std::to_string(unsigned(sound / wall)) + "x real time";
    const size_t room = Room();
    if (text.size() > room) text.resize(room);
    // Blanks over what is left of the bar before, where this one is shorter.
    const size_t width = std::min(std::max(text.size(), drawn_), room);
    text.resize(width, ' ');
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    drawn_ = width;
}

void ProgressBar::Erase() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(std::min(drawn_, Room()), ' ').c_str());
    std::fflush(stderr);
    drawn_ = 0;
}

}  // namespace render
