#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/opl/opl.h"

class Copl;

namespace platform {

// The driver's port to the OPL2 chip, and the output's sense of time. Every
// register write goes through here, so it can be logged with the moment it
// was made; the time counts every output sample since boot, whether the chip
// played it or the output stood silent.
class OplBus {
public:
    explicit OplBus(Copl& chip);

    // Writes a register. A write that would leave the register as it is
    // changes nothing on the chip and is left out.
    void Write(uint8_t reg, uint8_t value);

    // The chip plays the next `out.size()` samples.
    void Play(std::span<int16_t> out);
    // Output time passes with the chip held still.
    void Pass(size_t samples) { now_ += samples; }
    // The chip runs `samples` samples that nobody hears and no time passes:
    // it takes in the writes it was given, as a real chip does in the moments
    // after a reset.
    void Settle(size_t samples);

    // Powers the chip up afresh: every register 0, nothing sounding.
    void Restart();

    // Output samples since boot.
    uint64_t now() const { return now_; }

    // The register log: one line per write, "<seconds> <register> <value>".
    void EnableLog() { logging_ = true; }
    bool logging() const { return logging_; }
    // The lines written since the last call.
    std::string TakeLog();

    // The register stream: every write made from now on, kept until taken.
    void EnableCapture() { capturing_ = true; }
    // The writes made since the last call, in order.
    std::vector<OplWrite> TakeWrites();

private:
    Copl& chip_;
    uint64_t now_ = 0;
    std::array<int16_t, 256> shadow_{};  // -1: not known since the chip was powered up
    std::vector<int16_t> scratch_;
    bool logging_ = false;
    std::string log_;
    bool capturing_ = false;
    std::vector<OplWrite> captured_;
};

}  // namespace platform
