#pragma once
#include <cstdint>

#include "platform/opl/registers/opl_registers.h"

// The fields of the YM3812's registers as the chip decodes a write; the
// registers themselves, and the bits the driver writes too, are in the map
// both share (opl_registers.h).
//
// Nothing else holds state that reaches the output: the test register (01h)
// and its waveform-select enable, the timers (02h-04h) and CSM are not
// modelled, and all four waveforms answer whatever 01h holds.
namespace platform::ym3812 {

inline constexpr int kOperators = 18;

// 08h
inline constexpr uint8_t kNoteSelectOn = 0x40;
// 20h+op
inline constexpr uint8_t kTremoloOn = 0x80;
inline constexpr uint8_t kVibratoOn = 0x40;
inline constexpr uint8_t kSustainOn = 0x20;
inline constexpr uint8_t kKeyScaleRateOn = 0x10;
inline constexpr uint8_t kMultipleBits = 0x0F;
// 40h+op
inline constexpr int kKeyScaleLevelShift = 6;
// 60h+op, 80h+op: a high and a low nibble
inline constexpr int kHighNibbleShift = 4;
inline constexpr uint8_t kLowNibble = 0x0F;
// E0h+op
inline constexpr uint8_t kWaveBits = 0x03;
// B0h+ch
inline constexpr uint8_t kBlockBits = 0x07;
inline constexpr uint8_t kFnumHighBits = 0x03;
// C0h+ch
inline constexpr int kFeedbackShift = 1;
inline constexpr uint8_t kFeedbackBits = 0x07;
inline constexpr uint8_t kAdditive = 0x01;

// Operators are numbered in the order the chip computes them, which is their
// register offsets with the gaps closed: offsets 00h-05h, 08h-0Dh and
// 10h-15h are operators 0-17. A channel's modulator is operator
// (ch / 3) * 6 + ch % 3, its carrier three further on.
//
//   channel     0   1   2   3   4   5   6   7   8
//   modulator   0   1   2   6   7   8  12  13  14
//   carrier     3   4   5   9  10  11  15  16  17
inline constexpr int kNoOperator = -1;

// The operator an operator register's low five address bits select.
constexpr int OperatorAt(uint8_t offset) {
    const int row = offset >> 3, column = offset & 7;
    return row < 3 && column < 6 ? row * 6 + column : kNoOperator;
}
constexpr int ModulatorOf(int channel) { return (channel / 3) * 6 + channel % 3; }
constexpr int CarrierOf(int channel) { return ModulatorOf(channel) + 3; }
constexpr int ChannelOf(int op) { return (op / 6) * 3 + op % 3; }

}  // namespace platform::ym3812
