// What the console costs a run: drawing a whole page on a terminal (first
// frame, resize, resume), the frame after one cell changed (a clock ticking
// over) and the key test that the program polls without pause while the
// music plays.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/console/console.h"
#include "platform/console/frame_renderer.h"
#include "platform/console/host_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"

using namespace platform;

namespace {

// Every character and a different attribute in neighbouring cells: the
// worst case for the colour changes a frame must send.
TextPage BusyPage() {
    TextPage page{};
    for (int i = 0; i < kTextColumns * kTextRows; ++i) {
        page[size_t(i) * 2] = uint8_t(i);
        page[size_t(i) * 2 + 1] = uint8_t(i * 7 + i / 256);
    }
    return page;
}

const TerminalCharset charset;  // UTF-8

void FullPageFrame(benchmark::State& state, ColourMode mode) {
    const TextPage page = BusyPage();
    std::string out;
    out.reserve(64 * 1024);
    for (auto _ : state) {
        TerminalView view;
        view.state = TerminalView::State::kStale;
        out.clear();
        RenderFrame(page, {1, 1}, {}, mode, charset, view, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK_CAPTURE(FullPageFrame, ansi16, ColourMode::kAnsi16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullPageFrame, true_colour, ColourMode::kTrueColour)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullPageFrame, no_colour, ColourMode::kMonochrome)->Unit(benchmark::kMicrosecond);

// One cell of the busy page changes each frame, the cursor staying put.
void OneChangedCellFrame(benchmark::State& state, ColourMode mode) {
    TextPage page = BusyPage();
    TerminalView view;
    std::string out;
    RenderFrame(page, {1, 1}, {}, mode, charset, view, out);
    size_t largest = 0;
    int cell = 0;
    for (auto _ : state) {
        cell = (cell + 37) % (kTextColumns * kTextRows);
        ++page[size_t(cell) * 2];
        out.clear();
        RenderFrame(page, {1, 1}, {}, mode, charset, view, out);
        largest = std::max(largest, out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["largest_bytes"] = double(largest);
}
BENCHMARK_CAPTURE(OneChangedCellFrame, ansi16, ColourMode::kAnsi16);
BENCHMARK_CAPTURE(OneChangedCellFrame, true_colour, ColourMode::kTrueColour);

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The play loop's key test for 3 s with no key waiting, while another thread
// writes a status byte ten times a second as the driver's markers would: the
// share of one core the loop takes and how often it runs, with no keyboard
// at all or with one (an open pipe) that stays quiet.
void KeyTestLoopCpuShare(benchmark::State& state, bool keyboard) {
    int fds[2] = {-1, -1};
    ConsoleOptions options;
    if (keyboard) {
        if (::pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
        options.input_fd = fds[0];
    }
    auto pc = std::make_unique<Pc>();
    AttachPc(pc.get());
    {
        Console console(*pc, options);
        for (auto _ : state) {
            std::atomic<bool> done{false};
            std::thread driver([&] {
                while (!done.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    pc->machine.memory().StoreShared(0x500, 0xFF);
                }
            });
            const auto wall_start = std::chrono::steady_clock::now();
            const double cpu_start = CpuSeconds();
            int64_t polls = 0;
            while (std::chrono::steady_clock::now() - wall_start < std::chrono::seconds(3)) {
                benchmark::DoNotOptimize(KeyPressed());
                ++polls;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu_start) / wall;
            state.counters["polls_per_s"] = double(polls) / wall;
            done.store(true);
            driver.join();
        }
    }
    AttachPc(nullptr);
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
}
BENCHMARK_CAPTURE(KeyTestLoopCpuShare, no_keyboard, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyTestLoopCpuShare, quiet_keyboard, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
