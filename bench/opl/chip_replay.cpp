// One song's register writes replayed into a bare chip, once, for
// bench/chip-cost to count the replay's instructions under callgrind
// (--toggle-collect on ReplayWrites: the driver that recorded the writes
// does not count).
//
//   korvane_chip_replay CORE SONG
//
// CORE is a core of the player's table (ym3812, nuked, dosbox);
// SONG a .cmf file or a score (.score), compiled first. Prints the samples
// played.
#include <adplug/opl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cmf_score.h"
#include "platform/opl/opl.h"
#include "platform/sound/sound.h"
#include "probe_opl.h"
#include "song_rig.h"

namespace {

using driver_rig::ProbeOpl;

constexpr uint64_t kLimit = uint64_t(60 * 60) * platform::kOplSampleRate;  // an hour of music at most

std::vector<uint8_t> ReadSong(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (path.extension() != ".score") return std::vector<uint8_t>(bytes.begin(), bytes.end());
    cmfscore::Result r = cmfscore::CompileScore(bytes);
    if (!r.error.empty()) std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error.c_str());
    return std::move(r.bytes);
}

// The writes by the song's sample (the reset's at its very start), and the
// song's length in samples.
struct Recorded {
    std::vector<ProbeOpl::Write> writes;
    uint64_t samples;
};

Recorded Record(const std::vector<uint8_t>& song) {
    ProbeOpl probe;
    driver_rig::SongRig rig(song, probe);
    rig.Start();
    const uint64_t start = probe.samples;
    const uint64_t samples = rig.RunToEnd(kLimit);
    Recorded r{probe.writes, samples};
    for (ProbeOpl::Write& w : r.writes) w.sample = w.sample < start ? 0 : w.sample - start;
    return r;
}

// As the driver plays a chip: the writes due, then the samples up to the
// next write, a block at most at a time.
template <class Chip, class Write, class Generate>
[[gnu::noinline]] void ReplayWrites(const Recorded& r, Chip& chip, Write write, Generate generate) {
    std::vector<int16_t> out(platform::kOutputBlock);
    size_t next = 0;
    for (uint64_t at = 0; at < r.samples;) {
        for (; next < r.writes.size() && r.writes[next].sample <= at; ++next) write(chip, r.writes[next]);
        const uint64_t until = next < r.writes.size() ? r.writes[next].sample : r.samples;
        const size_t run = size_t(std::min<uint64_t>({platform::kOutputBlock, until - at, r.samples - at}));
        generate(chip, out.data(), run);
        at += run;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvane_chip_replay CORE SONG\n");
        return 2;
    }
    const std::string_view core = argv[1];
    const Recorded r = Record(ReadSong(argv[2]));
    if (r.samples == 0) {
        std::fprintf(stderr, "%s: no music\n", argv[2]);
        return 1;
    }
    if (const platform::OplCore* table_core = platform::FindOplCore(core)) {
        const platform::OplChip chip = platform::MakeOplChip(*table_core);
        ReplayWrites(
            r, *chip, [](Copl& c, const ProbeOpl::Write& w) { c.write(w.reg, w.value); },
            [](Copl& c, int16_t* out, size_t n) { c.update(out, int(n)); });
    } else {
        std::fprintf(stderr, "no core %s: %s\n", argv[1], platform::OplCoreNames().c_str());
        return 2;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(r.samples));
    return 0;
}
