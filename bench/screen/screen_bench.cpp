// Painting the information screen and filling its fields, as a run does once
// after the music has started: one block move of the image, then every
// field, the shown file's open and size included, then the end time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "control/program_globals.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/info_screen_image.h"
#include "screen/screen_fields.h"

using namespace platform;

static void BM_PaintAndFill(benchmark::State& state) {
    char dir[] = "/tmp/korvane-screen-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string song = std::string(dir) + "/SONG.CMF";
    std::ofstream(song, std::ios::binary) << std::string(640, 'x');

    BootOptions options;
    options.dos.drives['D'] = dir;
    options.dos.environment = {"BLASTER=A220 I5 D1 T3", "SOUND=C:\\SB16"};
    auto pc = std::make_unique<Pc>(options);
    AttachPc(pc.get());
    ShownFileName = "D:\\SONG.CMF";
    Today = SystemDate{2024, 12, 25, 3};

    for (auto _ : state) {
        Move(InfoScreenImage, FarPtr{0xB800, 0});
        WriteScreenFields();
        WriteEndTime();
        benchmark::DoNotOptimize(pc->machine.memory().Read8(0xB8000 + 2 * 80 * 4 + 2 * 9));
    }

    AttachPc(nullptr);
    unlink(song.c_str());
    rmdir(dir);
}
BENCHMARK(BM_PaintAndFill)->Unit(benchmark::kMicrosecond);
