// Painting the information screen and filling its fields, as a run does once
// after the music has started: the screen cleared and the image copied in
// one block move, then every field, the shown file's open and size
// included, then the end time. And what the user waits for after that: the
// whole filled page drawn on a terminal in one frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/console/frame_renderer.h"
#include "platform/console/host_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/info_screen_image.h"
#include "screen/screen_fields.h"

using namespace platform;

namespace {

// A PC with a 640-byte song on drive D:, BLASTER and SOUND set, and a
// console that touches nothing of the host.
class ScreenRun {
public:
    ScreenRun() {
        char dir[] = "/tmp/korvane-screen-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        dir_ = dir;
        std::ofstream(dir_ + "/SONG.CMF", std::ios::binary) << std::string(640, 'x');
        BootOptions options;
        options.dos.drives['D'] = dir_;
        options.dos.environment = {"BLASTER=A220 I5 D1 T3", "SOUND=C:\\SB16"};
        pc_ = std::make_unique<Pc>(options);
        AttachPc(pc_.get());
        console_ = std::make_unique<Console>(*pc_, ConsoleOptions{});
        ShownFileName = "D:\\SONG.CMF";
        Today = SystemDate{2024, 12, 25, 3};
    }
    ~ScreenRun() {
        console_.reset();
        AttachPc(nullptr);
        if (dir_.empty()) return;
        unlink((dir_ + "/SONG.CMF").c_str());
        rmdir(dir_.c_str());
    }
    bool ready() const { return pc_ != nullptr; }

    static void PaintAndFill() {
        ClrScr();
        Move(InfoScreenImage, kTextPage);
        WriteScreenFields();
        WriteEndTime();
    }

    PageView Page() const { return PageView(pc_->machine.memory().data() + kTextPage.Linear(), kTextPageBytes); }

private:
    std::string dir_;
    std::unique_ptr<Pc> pc_;
    std::unique_ptr<Console> console_;
};

void BM_PaintAndFill(benchmark::State& state) {
    ScreenRun run;
    if (!run.ready()) return state.SkipWithError("no temporary directory");
    for (auto _ : state) {
        ScreenRun::PaintAndFill();
        benchmark::DoNotOptimize(run.Page()[2 * (4 * 80 + 9)]);
    }
}
BENCHMARK(BM_PaintAndFill)->Unit(benchmark::kMicrosecond);

void BM_DrawFilledPageOnATerminal(benchmark::State& state) {
    ScreenRun run;
    if (!run.ready()) return state.SkipWithError("no temporary directory");
    ScreenRun::PaintAndFill();
    std::string out;
    for (auto _ : state) {
        TerminalView view;
        out.clear();
        RenderFrame(run.Page(), TextPosition{1, 1}, TerminalSize{}, ColourMode::kTrueColour, TerminalCharset(), view,
                    out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_DrawFilledPageOnATerminal)->Unit(benchmark::kMicrosecond);

}  // namespace
