/*
 * Turns register writes into clipped 16-bit samples. Writes wait in a queue, and sample generation
 * cuts the output into runs that end no later than the next write falls due. Each run is mixed
 * with the registers held still; then the modulation moves on, the queue's sample count grows, and
 * the writes now due are decoded into operator, channel and rhythm state for the next run. A write
 * pushed out of a full queue skips that wait and is decoded at once.
 */
#include "platform/opl/ym3812/ym3812.h"

#include <algorithm>

#include "platform/opl/ym3812/channel_mix.h"
#include "platform/opl/ym3812/rhythm.h"

namespace platform {

using namespace opl;
using namespace ym3812;

namespace {

// Key scaling's attenuation by the F-number's top four bits, in steps of
// 0.75 dB above block 8; each block below takes 6 dB off it, down to 0.
constexpr uint8_t kKeyScaleLevels[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

// The result is in steps of 0.1875 dB, a quarter of the table's, so a block is worth 32. F-number
// 3FFh in block 4 gives 64 * 4 - 4 * 32 = 128, or 24 dB; F-number 100h in block 1 gives 192 - 224,
// which is held at 0. The F-number must stay within 10 bits, or the table is read past its end.
uint8_t KeyScaleAttenuation(uint16_t fnum, uint8_t block) {
    const int level = (kKeyScaleLevels[fnum >> 6] << 2) - ((8 - block) << 5);
    return uint8_t(std::max(level, 0));
}

int16_t Clip(int32_t sum) { return int16_t(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX)); }

}  // namespace

// Writes still waiting are dropped with the old queue, and its count of samples starts again from
// 0.
void Ym3812::Reset() {
    ops_ = {};
    channels_ = {};
    modulation_ = {};
    note_select_ = false;
    rhythm_ = false;
    writes_ = {};
}

void Ym3812::Write(uint8_t reg, uint8_t value) {
    // The write handed back is older than all those still queued, so it has to be made now to keep
    // the order.
    if (const auto overflow = writes_.Push({reg, value})) Apply(*overflow);
}

// Runs of samples in which nothing changes but what the chip changes
// itself: each ends where a write falls due or the tremolo steps.
void Ym3812::Generate(std::span<int16_t> out) {
    // Nothing here checks a run against this buffer: SamplesToStep must not return more than
    // kTremoloStepSamples.
    std::array<int32_t, kTremoloStepSamples> mix;
    while (!out.empty()) {
        // A run is at least one sample as far as the queue goes, since the loop below takes out
        // all that is due. After a reset the first write is due at sample 2, so three samples come
        // out before it.
        size_t run = std::min<uint64_t>({out.size(), modulation_.SamplesToStep(), writes_.SamplesBeforeDue()});
        // StartRun is handed the modulation once a run, so while the tremolo is unsettled every
        // sample gets a run of its own.
        if (!modulation_.TremoloSettled()) run = 1;
        Run(std::span(mix).first(run));
        std::transform(mix.begin(), mix.begin() + long(run), out.begin(), Clip);
        // This comes before the due writes are made, while rhythm_ is still the mode the run was
        // played in. The queue's count must also grow first, as TakeDue compares against it.
        modulation_.Advance(uint16_t(run), rhythm_);
        writes_.Played(run);
        while (const auto due = writes_.TakeDue()) Apply(*due);
        out = out.subspan(run);
    }
}

void Ym3812::Apply(RegisterWrite write) {
    const uint8_t reg = write.reg, value = write.value, group = reg & 0xF0;
    switch (group) {
        case 0x00:
            if (reg == kNoteSelect) note_select_ = (value & kNoteSelectOn) != 0;
            break;
        case kCharacter:
        case kCharacter + 0x10:
        case kLevel:
        case kLevel + 0x10:
        case kAttackDecay:
        case kAttackDecay + 0x10:
        case kSustainRelease:
        case kSustainRelease + 0x10:
        case kWave:
        case kWave + 0x10:
            // Operator registers fill two rows of 16: the low five bits pick the operator, and the
            // mask folds the second row onto the first. Register 93h is offset 13h of group 80h.
            // Offsets without an operator are ignored.
            if (const int op = OperatorAt(reg & 0x1F); op != kNoOperator) WriteOperator(group & 0xE0, ops_[op], value);
            break;
        case kFnumLow:
        case kKeyBlockFnum:
        case kFeedbackConnection:
            // BDh lies in the same row as the key registers, but its low digit, 13, is no channel,
            // so the channel test would drop it.
            if (reg == kRhythm) {
                WriteRhythm(value);
            } else if ((reg & 0x0F) < kChannels) {
                WriteChannel(group, reg & 0x0F, value);
            }
            break;
        default: break;
    }
}

void Ym3812::WriteOperator(uint8_t group, Operator& op, uint8_t value) {
    EnvelopeGenerator& env = op.envelope;
    switch (group) {
        case kCharacter:
            op.tremolo = (value & kTremoloOn) != 0;
            op.vibrato = (value & kVibratoOn) != 0;
            env.sustained = (value & kSustainOn) != 0;
            env.key_scale_rate = (value & kKeyScaleRateOn) != 0;
            op.multiple = value & kMultipleBits;
            // UpdateRate follows each change to the rate fields; the level and waveform groups do
            // without it.
            env.UpdateRate();
            break;
        case kLevel:
            env.key_scale_level = value >> kKeyScaleLevelShift;
            env.total_level = value & kAttenuationBits;
            break;
        case kAttackDecay:
            env.attack_rate = value >> kHighNibbleShift;
            env.decay_rate = value & kLowNibble;
            env.UpdateRate();
            break;
        case kSustainRelease:
            // The deepest sustain level reaches past the others, to the
            // bottom of the envelope's range.
            env.sustain_level = value >> kHighNibbleShift;
            if (env.sustain_level == 15) env.sustain_level = 31;
            env.release_rate = value & kLowNibble;
            env.UpdateRate();
            break;
        case kWave: op.wave = value & kWaveBits; break;
        default: break;
    }
}

void Ym3812::WriteChannel(uint8_t group, int channel, uint8_t value) {
    Channel& ch = channels_[channel];
    switch (group) {
        case kFnumLow:
            ch.fnum = uint16_t((ch.fnum & 0x300) | value);
            PitchChanged(channel);
            break;
        case kKeyBlockFnum:
            ch.fnum = uint16_t((ch.fnum & 0xFF) | ((value & kFnumHighBits) << 8));
            ch.block = (value >> kBlockShift) & kBlockBits;
            // The pitch comes before the key, so that KeyOn finds the envelopes' key scaling
            // already set for the new note.
            PitchChanged(channel);
            for (const int op : {ModulatorOf(channel), CarrierOf(channel)}) {
                if (value & kKeyOn) {
                    KeyOn(op, kChannelKey);
                } else {
                    KeyOff(op, kChannelKey);
                }
            }
            break;
        case kFeedbackConnection:
            ch.feedback = (value >> kFeedbackShift) & kFeedbackBits;
            ch.additive = (value & kAdditive) != 0;
            break;
        default: break;
    }
}

// The key-scale number is the block and one bit of the F-number below it:
// bit 9, or bit 8 with NOTE-SEL; it is taken as the pitch is written.
void Ym3812::PitchChanged(int channel) {
    const Channel& ch = channels_[channel];
    // Block 4 with F-number 244h gives 9 by bit 9, which is set, and 8 by bit 8, which is clear.
    const uint8_t number = uint8_t((ch.block << 1) | ((ch.fnum >> (note_select_ ? 8 : 9)) & 1));
    const uint8_t attenuation = KeyScaleAttenuation(ch.fnum, ch.block);
    for (const int op : {ModulatorOf(channel), CarrierOf(channel)}) {
        EnvelopeGenerator& env = ops_[op].envelope;
        env.key_scale_number = number;
        env.key_scale_attenuation = attenuation;
        env.UpdateRate();
    }
}

// In rhythm mode a channel's key bit and a drum bit can both key the same operator, so each passes
// its own holder. The phase restarts only when the envelope's KeyOn returns true.
void Ym3812::KeyOn(int op, uint8_t holder) {
    if (ops_[op].envelope.KeyOn(holder)) ops_[op].phase = 0;
}

void Ym3812::KeyOff(int op, uint8_t holder) { ops_[op].envelope.KeyOff(holder); }

void Ym3812::WriteRhythm(uint8_t value) {
    // A smaller shift leaves more of the modulation, so the deep settings take the lower numbers.
    modulation_.tremolo_shift = (value & kDeepTremolo) ? 2 : 4;
    modulation_.vibrato_shift = (value & kDeepVibrato) ? 0 : 1;
    rhythm_ = (value & kRhythmOn) != 0;
    // Leaving rhythm mode lets go of the drum keys alone; the channels' own keys on these
    // operators are not touched, and the drum bits of this write are ignored.
    if (!rhythm_) {
        for (int channel = 6; channel < kChannels; ++channel) {
            KeyOff(ModulatorOf(channel), kDrumKey);
            KeyOff(CarrierOf(channel), kDrumKey);
        }
        return;
    }
    // Each drum's bit and the operators it keys: the bass drum both of
    // channel 6, every other drum one operator of channel 7 or 8.
    struct Drum {
        uint8_t bit;
        int op;
    };
    static constexpr Drum kDrums[] = {
        {kHiHat, ModulatorOf(7)}, {kCymbal, CarrierOf(8)},     {kTomTom, ModulatorOf(8)},
        {kSnare, CarrierOf(7)},   {kBassDrum, ModulatorOf(6)}, {kBassDrum, CarrierOf(6)},
    };
    // Each write settles all the drums: a value with only the bass drum's bit set keys both its
    // operators and releases the other four.
    for (const Drum& drum : kDrums) {
        if (value & drum.bit) {
            KeyOn(drum.op, kDrumKey);
        } else {
            KeyOff(drum.op, kDrumKey);
        }
    }
}

void Ym3812::Run(std::span<int32_t> mix) {
    // The mixers add to what the buffer holds, so it has to start at 0.
    std::fill(mix.begin(), mix.end(), 0);
    for (int op = 0; op < kOperators; ++op) ops_[op].StartRun(channels_[ChannelOf(op)], modulation_);
    // In rhythm mode channels 6-8 are left to MixRhythm, or they would be heard twice.
    const int melodic = rhythm_ ? 6 : kChannels;
    for (int channel = 0; channel < melodic; ++channel) {
        // The chip adds channels 6-8 up before their carriers are done.
        MixChannel(channels_[channel], ops_[ModulatorOf(channel)], ops_[CarrierOf(channel)], modulation_.timer,
                   channel >= 6, mix);
    }
    if (rhythm_) {
        // The operators are matched to the struct's fields by position and share one type, so a
        // swapped pair would still compile and play the wrong drum.
        MixRhythm({channels_[6], ops_[ModulatorOf(6)], ops_[CarrierOf(6)], ops_[ModulatorOf(7)], ops_[CarrierOf(7)],
                   ops_[ModulatorOf(8)], ops_[CarrierOf(8)]},
                  modulation_, mix);
    }
}

}  // namespace platform
