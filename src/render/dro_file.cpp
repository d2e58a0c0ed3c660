#include "render/dro_file.h"

#include <algorithm>

#include "render/little_endian.h"

namespace render {
namespace {

constexpr char kSignature[] = "DBRAWOPL";
constexpr uint8_t kOpl2 = 0;
constexpr uint8_t kInterleaved = 0;
constexpr uint8_t kUncompressed = 0;
// The delay codes stand in the pairs as these until the codemap is
// complete; no codemap index reaches them.
constexpr char kShortDelayMark = char(0xFE);
constexpr char kLongDelayMark = char(0xFF);
constexpr uint64_t kDelayStep = 256;  // ms
constexpr uint64_t kMostSteps = 256;

}  // namespace

void DroFile::Add(std::span<const platform::OplWrite> writes) {
    for (const platform::OplWrite& w : writes) {
        DelayUntil(w.sample);
        int& index = index_[w.reg];
        if (index < 0) {
            index = int(codemap_.size());
            codemap_.push_back(w.reg);
        }
        pairs_ += char(index);
        pairs_ += char(w.value);
    }
}

void DroFile::DelayUntil(uint64_t chip_sample) {
    const uint64_t at = DroMilliseconds(chip_sample);
    if (at <= delayed_) return;
    const uint64_t delay = at - delayed_;
    delayed_ = at;
    // Whole steps of 256 ms in long delays (up to 256 steps each), the rest
    // in one short one.
    for (uint64_t steps = delay / kDelayStep; steps > 0;) {
        const uint64_t taken = std::min(steps, kMostSteps);
        pairs_ += kLongDelayMark;
        pairs_ += char(taken - 1);
        steps -= taken;
    }
    if (delay % kDelayStep > 0) {
        pairs_ += kShortDelayMark;
        pairs_ += char(delay % kDelayStep - 1);
    }
}

std::string DroFile::Finish(uint64_t end) {
    DelayUntil(end);
    // The delay codes are the two numbers after the codemap's indices; the
    // driver writes no more than 120 of the chip's registers, so all stay
    // under 80h, which would name a second chip.
    const char short_delay = char(codemap_.size());
    const char long_delay = char(codemap_.size() + 1);
    for (size_t i = 0; i < pairs_.size(); i += 2) {
        if (pairs_[i] == kShortDelayMark) pairs_[i] = short_delay;
        if (pairs_[i] == kLongDelayMark) pairs_[i] = long_delay;
    }
    std::string file(kSignature, sizeof kSignature - 1);
    AppendLittleEndian(file, 2, 2);  // version 2.0
    AppendLittleEndian(file, 0, 2);
    AppendLittleEndian(file, pairs_.size() / 2, 4);
    AppendLittleEndian(file, delayed_, 4);
    file += char(kOpl2);
    file += char(kInterleaved);
    file += char(kUncompressed);
    file += short_delay;
    file += long_delay;
    file += char(codemap_.size());
    file.append(codemap_.begin(), codemap_.end());
    return file + pairs_;
}

}  // namespace render
