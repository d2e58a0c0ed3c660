#include "render/vgm_file.h"

#include <algorithm>
#include <array>

#include "render/gd3_tag.h"
#include "render/little_endian.h"

namespace render {
namespace {

constexpr uint32_t kVersion = 0x151;
constexpr uint32_t kHeaderSize = 0x80;
constexpr uint32_t kYm3812Clock = 3579545;
// Where the header's fields stand; its offsets count from where they stand.
constexpr size_t kEndOffsetField = 0x04;
constexpr size_t kVersionField = 0x08;
constexpr size_t kTagOffsetField = 0x14;
constexpr size_t kTotalSamplesField = 0x18;
constexpr size_t kLoopOffsetField = 0x1C;
constexpr size_t kLoopSamplesField = 0x20;
constexpr size_t kDataOffsetField = 0x34;
constexpr size_t kYm3812ClockField = 0x50;

constexpr char kWrite = 0x5A;
constexpr char kWait = 0x61;
constexpr char kEnd = 0x66;
constexpr uint64_t kLongestWait = 0xFFFF;

// The waits one byte holds, each with its command.
struct ShortWait {
    uint64_t samples;
    char command;
};
constexpr std::array<ShortWait, 18> kShortWaits = [] {
    std::array<ShortWait, 18> waits{};
    for (int n = 0; n < 16; ++n) waits[size_t(n)] = {uint64_t(n + 1), char(0x70 + n)};
    waits[16] = {735, 0x62};
    waits[17] = {882, 0x63};
    return waits;
}();

}  // namespace

std::string VgmWait(uint64_t samples) {
    if (samples == 0) return {};
    // Each 61h but the last waits its longest. One or two one-byte waits
    // that cover what that last one would (and no more than the whole) take
    // fewer bytes; three would take as many as it does.
    const uint64_t long_waits = (samples + kLongestWait - 1) / kLongestWait;
    const uint64_t last = samples - (long_waits - 1) * kLongestWait;
    const auto fits = [&](uint64_t short_samples) { return short_samples >= last && short_samples <= samples; };
    std::string tail;
    uint64_t tail_samples = 0;
    for (const ShortWait& a : kShortWaits) {
        if (tail.empty() && fits(a.samples)) {
            tail = {a.command};
            tail_samples = a.samples;
        }
    }
    for (size_t i = 0; i < kShortWaits.size(); ++i) {
        for (size_t j = i; j < kShortWaits.size(); ++j) {
            if (tail.empty() && fits(kShortWaits[i].samples + kShortWaits[j].samples)) {
                tail = {kShortWaits[i].command, kShortWaits[j].command};
                tail_samples = kShortWaits[i].samples + kShortWaits[j].samples;
            }
        }
    }
    std::string out;
    for (uint64_t left = samples - tail_samples; left > 0;) {
        const uint64_t wait = std::min(left, kLongestWait);
        out += kWait;
        AppendLittleEndian(out, wait, 2);
        left -= wait;
    }
    return out + tail;
}

void VgmFile::Add(std::span<const platform::OplWrite> writes) {
    for (const platform::OplWrite& w : writes) {
        MarkLoop(w.sample);
        WaitUntil(w.sample);
        commands_ += kWrite;
        commands_ += char(w.reg);
        commands_ += char(w.value);
    }
}

void VgmFile::WaitUntil(uint64_t chip_sample) {
    const uint64_t at = VgmSamples(chip_sample);
    if (at <= waited_) return;
    commands_ += VgmWait(at - waited_);
    waited_ = at;
}

void VgmFile::LoopFrom(uint64_t chip_sample) { loop_from_ = chip_sample; }

void VgmFile::MarkLoop(uint64_t chip_sample) {
    if (!loop_from_ || loop_ || chip_sample < *loop_from_) return;
    WaitUntil(*loop_from_);
    loop_ = LoopPoint{commands_.size(), waited_};
}

std::string VgmFile::Finish(uint64_t end, const SongHeader& header, bool loop_back) {
    MarkLoop(end);
    WaitUntil(end);
    std::string file(kHeaderSize, '\0');
    file.replace(0, 4, "Vgm ");
    PutLittleEndian32(file, kVersionField, kVersion);
    PutLittleEndian32(file, kTotalSamplesField, uint32_t(waited_));
    PutLittleEndian32(file, kDataOffsetField, uint32_t(kHeaderSize - kDataOffsetField));
    PutLittleEndian32(file, kYm3812ClockField, kYm3812Clock);
    if (loop_back && loop_ && loop_->waited < waited_) {
        PutLittleEndian32(file, kLoopOffsetField, uint32_t(kHeaderSize + loop_->command - kLoopOffsetField));
        PutLittleEndian32(file, kLoopSamplesField, uint32_t(waited_ - loop_->waited));
    }
    file += commands_;
    file += kEnd;
    PutLittleEndian32(file, kTagOffsetField, uint32_t(file.size() - kTagOffsetField));
    file += Gd3Tag(header);
    PutLittleEndian32(file, kEndOffsetField, uint32_t(file.size() - kEndOffsetField));
    return file;
}

}  // namespace render
