#pragma once
#include <cstdint>

// The OPL2's registers, as the driver programs them.
//
// The chip has nine channels of two operators each. Registers 20h-F5h come
// in groups: one register per operator slot (the group's base plus the
// slot's offset) or one per channel (the base plus the channel, 0-8).
//
//   register  bit 7     6          5         4      3    2     1     0
//   01h       -         -          WSE       -      -    -     -     -      WSE: waveform select enable
//   08h       CSM       NOTE-SEL   -         -      -    -     -     -
//   BDh       AM depth  VIB depth  RHY       BD     SD   TOM   TC    HH     drums struck by their bit
//   20h+op    AM        VIB        EG-TYP    KSR    MULT (3-0)
//   40h+op    KSL (7-6)            TL (5-0): attenuation, 0 loudest, 63 silent
//   60h+op    AR (7-4)                              DR (3-0)
//   80h+op    SL (7-4)                              RR (3-0)
//   E0h+op    -         -          -         -      -    -     WS (1-0)
//   A0h+ch    F-number, low 8 bits
//   B0h+ch    -         -          KEY-ON    BLOCK (4-2)       F-number high (1-0)
//   C0h+ch    -         -          -         -      FB (3-1)         CNT (0): 0 FM, 1 additive
//
// Operator slots are numbered by their register offset, 00h-05h, 08h-0Dh
// and 10h-15h; a channel's modulator is at (channel / 3) * 8 + channel % 3
// and its carrier three slots further:
//
//   channel     0   1   2   3   4   5   6   7   8
//   modulator  00  01  02  08  09  0A  10  11  12
//   carrier    03  04  05  0B  0C  0D  13  14  15
//
// With RHY set, channels 6-8 become the five drums: the bass drum sounds
// both operators of channel 6; the hi-hat is channel 7's modulator, the
// snare its carrier; the tom-tom is channel 8's modulator, the top cymbal
// its carrier. Channels 7 and 8 still give the pitch of the drums on them.
namespace platform::opl {

inline constexpr int kChannels = 9;

// Registers of the whole chip.
inline constexpr uint8_t kTest = 0x01;
inline constexpr uint8_t kNoteSelect = 0x08;
inline constexpr uint8_t kRhythm = 0xBD;

// Operator registers: the base plus the slot's offset.
inline constexpr uint8_t kCharacter = 0x20;
inline constexpr uint8_t kLevel = 0x40;
inline constexpr uint8_t kAttackDecay = 0x60;
inline constexpr uint8_t kSustainRelease = 0x80;
inline constexpr uint8_t kWave = 0xE0;

// Channel registers: the base plus the channel.
inline constexpr uint8_t kFnumLow = 0xA0;
inline constexpr uint8_t kKeyBlockFnum = 0xB0;
inline constexpr uint8_t kFeedbackConnection = 0xC0;

// Bits of 01h.
inline constexpr uint8_t kWaveSelectEnable = 0x20;
// Bits of B0h+ch.
inline constexpr uint8_t kKeyOn = 0x20;
inline constexpr int kBlockShift = 2;
// Bits of BDh.
inline constexpr uint8_t kDeepTremolo = 0x80;  // 4.8 dB instead of 1 dB
inline constexpr uint8_t kDeepVibrato = 0x40;  // 14 cents instead of 7
inline constexpr uint8_t kRhythmOn = 0x20;
inline constexpr uint8_t kBassDrum = 0x10;
inline constexpr uint8_t kSnare = 0x08;
inline constexpr uint8_t kTomTom = 0x04;
inline constexpr uint8_t kCymbal = 0x02;
inline constexpr uint8_t kHiHat = 0x01;
// Bits of 40h+op.
inline constexpr uint8_t kKeyScaleBits = 0xC0;
inline constexpr uint8_t kAttenuationBits = 0x3F;

constexpr uint8_t ModulatorSlot(int channel) { return uint8_t((channel / 3) * 8 + channel % 3); }
constexpr uint8_t CarrierSlot(int channel) { return uint8_t(ModulatorSlot(channel) + 3); }

}  // namespace platform::opl
