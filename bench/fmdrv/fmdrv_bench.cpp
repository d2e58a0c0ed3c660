// Seconds of music rendered per CPU second ("music_x", a rate over CPU time):
//   Driver/<song>/<core>  the whole driver: sequencer, voices, bus and chip
//   Chip/<song>/<core>    the chip alone, replaying the song's register writes
//   Sequencer/<song>      the driver with a chip that does nothing
// The sequencer's share of the chip's cost is Chip's music_x over Sequencer's.
#include <benchmark/benchmark.h>

#include <adplug/opl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cmf_score.h"
#include "platform/opl/opl.h"
#include "platform/sound/sound.h"
#include "probe_opl.h"
#include "song_rig.h"

namespace {

using namespace platform;
using driver_rig::ProbeOpl;
using driver_rig::SongRig;

constexpr double kRate = kOplSampleRate;
constexpr uint64_t kLimit = uint64_t(60 * 60) * kOplSampleRate;  // an hour of music at most

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Report(benchmark::State& state, uint64_t samples) {
    state.counters["music_x"] =
        benchmark::Counter(double(samples) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["music_s"] = double(samples) / kRate;
}

void Driver(benchmark::State& state, const std::vector<uint8_t>& song, const OplCore* core) {
    uint64_t samples = 0;
    for (auto _ : state) {
        const OplChip chip = MakeOplChip(*core);
        SongRig rig(song, *chip);
        rig.Start();
        samples = rig.RunToEnd(kLimit);
    }
    Report(state, samples);
}

void Sequencer(benchmark::State& state, const std::vector<uint8_t>& song) {
    uint64_t samples = 0;
    for (auto _ : state) {
        ProbeOpl chip(false);
        SongRig rig(song, chip);
        rig.Start();
        samples = rig.RunToEnd(kLimit);
        benchmark::DoNotOptimize(chip.write_count);
    }
    Report(state, samples);
}

void Chip(benchmark::State& state, const std::vector<uint8_t>& song, const OplCore* core) {
    ProbeOpl probe;
    SongRig rig(song, probe);
    rig.Start();
    const uint64_t start = probe.samples;
    const uint64_t samples = rig.RunToEnd(kLimit);
    // The writes by the song's sample; the reset's come at its very start.
    std::vector<ProbeOpl::Write> writes = probe.writes;
    for (ProbeOpl::Write& w : writes) w.sample = w.sample < start ? 0 : w.sample - start;
    std::vector<int16_t> out(kOutputBlock);
    for (auto _ : state) {
        const OplChip chip = MakeOplChip(*core);
        uint64_t at = 0;
        size_t next = 0;
        while (at < samples) {
            for (; next < writes.size() && writes[next].sample <= at; ++next)
                chip->write(writes[next].reg, writes[next].value);
            const uint64_t until = next < writes.size() ? writes[next].sample : samples;
            const int run = int(std::min<uint64_t>({kOutputBlock, until - at, samples - at}));
            chip->update(out.data(), std::max(run, 1));
            at += uint64_t(std::max(run, 1));
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, samples);
}

void Register(const std::string& name, std::vector<uint8_t> song) {
    if (song.empty()) return;
    for (const OplCore& core : OplCores()) {
        const std::string at = name + "/" + std::string(core.name);
        benchmark::RegisterBenchmark(("Driver/" + at).c_str(), Driver, song, &core)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Chip/" + at).c_str(), Chip, song, &core)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("Sequencer/" + name).c_str(), Sequencer, song)->Unit(benchmark::kMillisecond);
}

// The demo songs, the chip's heaviest (nine voices sounding throughout),
// then any named in KORVANE_BENCH_SONGS (separated by ':').
int RegisterSongs() {
    for (const char* demo : {"ode-to-joy", "frere-jacques", "greensleeves"}) {
        Register(demo, ReadFile(std::filesystem::path(KORVANE_EXAMPLES_DIR) / (std::string(demo) + ".cmf")));
    }
    const std::vector<uint8_t> dense = ReadFile(KORVANE_DENSE_SCORE);
    Register("dense-nine-voices", cmfscore::CompileScore(std::string(dense.begin(), dense.end())).bytes);
    if (const char* list = std::getenv("KORVANE_BENCH_SONGS")) {
        std::string rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::filesystem::path path = rest.substr(0, colon);
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
            Register(path.filename().string(), ReadFile(path));
        }
    }
    return 0;
}

const int registered = RegisterSongs();

}  // namespace
