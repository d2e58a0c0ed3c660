// Booting the emulated PC, and loading a file into emulated memory the way
// the program does: 3Dh, then 3Fh in 32768-byte reads, then 3Eh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"

using namespace platform;

static void BM_Boot(benchmark::State& state) {
    for (auto _ : state) {
        auto pc = std::make_unique<Pc>();
        benchmark::DoNotOptimize(pc->program.data);
    }
}
BENCHMARK(BM_Boot)->Unit(benchmark::kMicrosecond);

static void BM_Load500KiB(benchmark::State& state) {
    char path[] = "/tmp/korvane-bench-XXXXXX";
    const int fd = mkstemp(path);
    std::vector<char> bytes(500 * 1024, 'x');
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write");
    close(fd);
    auto pc = std::make_unique<Pc>();
    Memory& m = pc->machine.memory();
    const std::string name = path;
    for (size_t i = 0; i <= name.size(); ++i) m.Write8(FarPtr{0x1F00, uint16_t(i)}, uint8_t(name.c_str()[i]));
    for (auto _ : state) {
        Registers r;
        r.ax = 0x3D02;
        r.ds = 0x1F00;
        r.dx = 0;
        pc->machine.Intr(0x21, r);
        const uint16_t handle = r.ax;
        FarPtr dest{0x2000, 0};
        do {
            r = {};
            r.set_ah(0x3F);
            r.bx = handle;
            r.cx = 32768;
            r.ds = dest.segment;
            r.dx = dest.offset;
            pc->machine.Intr(0x21, r);
            dest = dest.offset == 0 ? FarPtr{dest.segment, 0x8000} : FarPtr{uint16_t(dest.segment + 0x1000), 0};
        } while (r.ax == 32768);
        r = {};
        r.set_ah(0x3E);
        r.bx = handle;
        pc->machine.Intr(0x21, r);
    }
    unlink(path);
}
BENCHMARK(BM_Load500KiB)->Unit(benchmark::kMicrosecond);
