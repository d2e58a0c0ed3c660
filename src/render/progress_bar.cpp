#include "render/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "render/song_report.h"
#include "render/stop_signals.h"

namespace render {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 24;

// Columns of the terminal on standard error; a bar one column short of it
// never wraps, so redrawing from the line's start always lands on it.
size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

bool ProgressBar::ShownOnStandardError(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(bool shown, size_t songs, const std::atomic<uint64_t>& samples, uint32_t rate)
    : shown_(shown), songs_(songs), samples_(samples), rate_(rate) {
    if (shown_) thread_ = std::thread([this] { Run(); });
}

ProgressBar::~ProgressBar() {
    if (!shown_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        Erase();
    }
    wake_.notify_all();
    thread_.join();
}

void ProgressBar::PrintLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    Erase();
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Nobody reads the lines any more (`| head -1`): the run ends as the
    // pipe's signal would end it, also where that signal is ignored.
    if (std::fflush(stdout) != 0 && errno == EPIPE) AskToStop(SIGPIPE);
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
    const size_t columns = TerminalColumns();
    if (text.size() >= columns) text.resize(columns > 1 ? columns - 1 : 0);
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Erase() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace render
