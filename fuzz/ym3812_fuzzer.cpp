// Register streams read from the input, played into our YM3812 core and into
// libadplug's Nuked OPL3 (the oracle) and compared sample for sample. Any
// difference is a crash, reported with its sample and the writes before it.
// At exit it says how many samples it compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "chip_comparison.h"
#include "register_storm.h"

namespace {

constexpr uint64_t kMaxSamples = uint64_t(49716) * 8;  // 8 seconds of sound an input at most

struct Tally {
    uint64_t samples = 0;
    ~Tally() {
        std::fprintf(stderr, "ym3812_fuzzer: %llu samples compared\n", static_cast<unsigned long long>(samples));
    }
};
Tally tally;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const opl_test::RegisterStream stream = opl_test::DecodeStorm(std::span(data, size), kMaxSamples);
    if (const auto d = opl_test::FirstDifference(stream)) {
        std::fprintf(stderr, "ym3812 differs from the oracle at %s\n", opl_test::Describe(*d).c_str());
        std::abort();
    }
    tally.samples += stream.samples;
    return 0;
}
