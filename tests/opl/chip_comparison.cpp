/*
 * Feeds one register stream to two chips in lockstep and stops at the first sample where they
 * differ. Both chips are built anew for each comparison, so a result depends on the stream alone.
 * The difference carries the latest writes, which Describe turns into one line of text.
 */
#include "chip_comparison.h"

#include <adplug/opl.h>

#include <algorithm>
#include <cstdio>

#include "platform/opl/opl.h"
#include "platform/opl/ym3812/ym3812.h"

namespace opl_test {
namespace {

constexpr uint64_t kBlock = 512;
constexpr size_t kWritesShown = 24;

}  // namespace

std::optional<Difference> FirstDifference(const RegisterStream& stream) {
    const platform::OplChip oracle = platform::MakeOplChip(*platform::FindOplCore("nuked"));
    platform::Ym3812 ours;
    std::vector<int16_t> expected(kBlock), got(kBlock);
    size_t next = 0;
    for (uint64_t at = 0; at < stream.samples;) {
        // Leaves the next write later than `at`, so the run below is at least one sample long and
        // the loop advances.
        for (; next < stream.writes.size() && stream.writes[next].sample <= at; ++next) {
            oracle->write(stream.writes[next].reg, stream.writes[next].value);
            ours.Write(stream.writes[next].reg, stream.writes[next].value);
        }
        const uint64_t until = next < stream.writes.size() ? stream.writes[next].sample : stream.samples;
        // With writes at 0 and 700 and 1000 samples, the runs are 512, 188 and 300; the last term
        // stops at the end when a write lies beyond it.
        const size_t run = size_t(std::min({kBlock, until - at, stream.samples - at}));
        oracle->update(expected.data(), int(run));
        ours.Generate(std::span(got).first(run));
        for (size_t i = 0; i < run; ++i) {
            if (expected[i] == got[i]) continue;
            Difference d{at + i, expected[i], got[i], {}};
            // After 30 writes, keeps 6 to 29.
            const size_t first = next > kWritesShown ? next - kWritesShown : 0;
            d.writes_before.assign(stream.writes.begin() + long(first), stream.writes.begin() + long(next));
            return d;
        }
        at += run;
    }
    return std::nullopt;
}

std::string Describe(const Difference& d) {
    std::string text = "sample " + std::to_string(d.sample) + ": oracle " + std::to_string(d.oracle) + ", ours " +
                       std::to_string(d.ours) + ", after:";
    for (const TimedWrite& w : d.writes_before) {
        // Even a 20-digit sample number needs only 29 bytes, terminator included.
        char line[40];
        std::snprintf(line, sizeof line, " @%llu %02X=%02X", static_cast<unsigned long long>(w.sample), w.reg, w.value);
        text += line;
    }
    return text;
}

}  // namespace opl_test
