#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "platform/opl/ym3812/modulation.h"
#include "platform/opl/ym3812/operator.h"
#include "platform/opl/ym3812/register_map.h"
#include "platform/opl/ym3812/write_buffer.h"

namespace platform {

// The YM3812 (OPL2), mono 16-bit at its own rate of 49,716 samples a second
// (its 3.579545 MHz clock over 72): nine two-operator channels, or six and
// the five drums of rhythm mode, all summed into one output.
class Ym3812 {
public:
    Ym3812() { Reset(); }

    // Every register 0 and every operator silent, as after power-up.
    void Reset();
    // A write to register `reg`, made through the chip's write queue: it
    // takes effect a sample or more later (see write_buffer.h).
    void Write(uint8_t reg, uint8_t value);
    // The next out.size() samples.
    void Generate(std::span<int16_t> out);

private:
    void Apply(ym3812::RegisterWrite write);
    void WriteOperator(uint8_t group, ym3812::Operator& op, uint8_t value);
    void WriteChannel(uint8_t group, int channel, uint8_t value);
    void WriteRhythm(uint8_t value);
    void PitchChanged(int channel);
    void KeyOn(int op, uint8_t holder);
    void KeyOff(int op, uint8_t holder);
    void Run(std::span<int32_t> mix);

    std::array<ym3812::Operator, ym3812::kOperators> ops_;
    std::array<ym3812::Channel, opl::kChannels> channels_;
    ym3812::Modulation modulation_;
    bool note_select_ = false;  // NOTE-SEL of 08h
    bool rhythm_ = false;       // RHY of BDh
    ym3812::WriteBuffer writes_;
};

}  // namespace platform
