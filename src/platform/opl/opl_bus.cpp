/*
 * Passes register writes on to the chip, dropping repeats by a shadow copy, and stamps what it
 * logs or captures with a count of output samples.
 */
#include "platform/opl/opl_bus.h"

#include <adplug/opl.h>

#include <cinttypes>
#include <cstdio>

#include "platform/opl/opl.h"

namespace platform {

// No byte equals -1, so the first write to each register gets through, even a 0.
OplBus::OplBus(Copl& chip) : chip_(chip) { shadow_.fill(-1); }

void OplBus::Write(uint8_t reg, uint8_t value) {
    if (shadow_[reg] == value) return;
    shadow_[reg] = value;
    chip_.write(reg, value);
    if (capturing_) captured_.push_back(OplWrite{now_, reg, value});
    if (!logging_) return;
    // At sample 74574 this gives 1500000, logged as 1.500000.
    const uint64_t micros = now_ * 1000000 / kOplSampleRate;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%" PRIu64 ".%06" PRIu64 " %02X %02X\n", micros / 1000000,
                                micros % 1000000, reg, value);
    log_.append(line, size_t(n));
}

void OplBus::Play(std::span<int16_t> out) {
    if (out.empty()) return;
    chip_.update(out.data(), int(out.size()));
    now_ += out.size();
}

void OplBus::Settle(size_t samples) {
    scratch_.resize(samples);
    if (samples > 0) chip_.update(scratch_.data(), int(samples));
}

void OplBus::Restart() {
    chip_.init();
    // Without this, a write repeating a value from before the restart would be dropped.
    shadow_.fill(-1);
}

std::string OplBus::TakeLog() {
    std::string lines;
    // The swap empties the log, so each line is handed out once.
    lines.swap(log_);
    return lines;
}

std::vector<OplWrite> OplBus::TakeWrites() {
    std::vector<OplWrite> writes;
    writes.swap(captured_);
    return writes;
}

}  // namespace platform
