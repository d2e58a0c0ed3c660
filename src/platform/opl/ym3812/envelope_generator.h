#pragma once
#include <algorithm>
#include <cstdint>

// An operator's envelope: its attenuation over time, in steps of 0.1875 dB
// (9 bits, 0 loudest, 1FFh silent), moved along by the chip's envelope timer.
//
// A key-on starts the attack from wherever the level stands; the attack
// climbs to 0 in ever smaller steps, the decay falls to the sustain level,
// where a sustained (EG-TYP) operator holds until its key-off and any other
// goes straight on falling at the release rate, as a released one does,
// until it is silent and stops.
namespace platform::ym3812 {

enum class EnvelopeStage : uint8_t { kOff, kAttack, kDecay, kSustain, kRelease };

// Who holds an operator's key: its channel's KEY-ON bit, a drum's bit of
// BDh, or both. The envelope is released once neither does.
inline constexpr uint8_t kChannelKey = 0x01;
inline constexpr uint8_t kDrumKey = 0x02;

inline constexpr int16_t kSilentLevel = 0x1FF;
// From this attenuation on an operator's amplitude is 0 (its output 0 or -1).
inline constexpr int kInaudible = 0x180;
// A timer count never reached: the envelope holds.
inline constexpr uint32_t kNever = UINT32_MAX;

// How far an envelope at `rate` (the effective rate, 0-60) moves at the
// envelope timer's count `timer`. Rates come in fours: the high part sets
// how often the envelope steps, the low part how many of each eight
// chances it takes. Below rate 52 a step of 1 comes at most every second
// sample; from 52 on the envelope steps every sample, by up to 2 from 52,
// 4 from 56 and 8 at 60.
inline uint8_t EnvelopeStep(uint8_t rate, uint16_t timer) {
    const int high = rate >> 2, low = rate & 3;
    if (high == 0) return 0;
    if (high < 13) {
        // The chances fall where the timer's low (12 - high) bits are zero;
        // each is taken when the next three bits pick a set bit of the mask.
        static constexpr uint8_t kTaken[4] = {0xAA, 0xBA, 0xEE, 0xFE};
        const int shift = 12 - high;
        if ((timer & ((1u << shift) - 1)) != 0) return 0;
        return (kTaken[low] >> ((timer >> shift) & 7)) & 1;
    }
    // Every sample: 1, or 2 at the counts the mask picks, doubled for each
    // four rates above 52.
    static constexpr uint8_t kDoubled[4] = {0x00, 0x03, 0x33, 0x3F};
    const uint8_t step = uint8_t(1 + ((kDoubled[low] >> (timer & 7)) & 1));
    return uint8_t(step << (high - 13));
}

struct EnvelopeGenerator {
    // The operator's registers, as written.
    uint8_t attack_rate = 0;    // 60h+op, 0-15
    uint8_t decay_rate = 0;     // 60h+op
    uint8_t sustain_level = 0;  // 80h+op, in units of 16 steps (3 dB); 15 means 31
    uint8_t release_rate = 0;   // 80h+op
    bool sustained = false;     // EG-TYP of 20h+op
    bool key_scale_rate = false;
    uint8_t total_level = 0;      // 40h+op, 0.75 dB a step
    uint8_t key_scale_level = 0;  // 40h+op, 0-3
    // The channel's pitch as the rates and levels scale with it, taken when
    // its A0h/B0h registers are written: the key-scale number (block and the
    // F-number's top bit, 0-15) and the key-scale attenuation (0.1875 dB).
    uint8_t key_scale_number = 0;
    uint8_t key_scale_attenuation = 0;

    EnvelopeStage stage = EnvelopeStage::kOff;
    int16_t level = kSilentLevel;
    uint8_t rate = 0;  // the stage's effective rate, 0-60
    uint8_t key = 0;   // kChannelKey | kDrumKey
    // The rate's steps, kept with it: the timer counts with any of the low
    // `step_mask` bits set bring none; the others bring byte
    // (count >> step_shift) & 7 of `steps`.
    uint16_t step_mask = 0;
    uint8_t step_shift = 0;
    uint64_t steps = 0;
    // The total level, key scaling and tremolo, added up for a run of
    // samples in which none of them changes.
    uint16_t offset = 0;

    // The rate of the stage the envelope is in, again: after any register
    // or pitch write that changes it, and at each change of stage.
    void UpdateRate();

    // The key taken by `holder`. The first key restarts the envelope's
    // attack (an attack of rate 60 is over at once) and tells the caller to
    // restart the operator's phase.
    bool KeyOn(uint8_t holder);
    void KeyOff(uint8_t holder);

    // What a run of samples adds to the level: the total level, the key
    // scaling and the run's tremolo. Key-scale levels 1, 2 and 3 take a
    // half, a quarter and all of the key-scale attenuation.
    void SetOffset(uint8_t tremolo) {
        static constexpr uint8_t kKeyScaleShift[4] = {8, 1, 2, 0};
        offset = uint16_t((total_level << 2) + (key_scale_attenuation >> kKeyScaleShift[key_scale_level]) + tremolo);
    }
    // The attenuation the operator sounds at, 0-1FFh.
    uint16_t Attenuation() const { return uint16_t(std::min(level + offset, int(kSilentLevel))); }

    // Whether the level stands still: off, or held at the sustain level.
    bool Holds() const { return stage == EnvelopeStage::kOff || (stage == EnvelopeStage::kSustain && sustained); }
    // Whether the attenuation, at `offset`, stays where nothing can be heard
    // (180h and beyond) for as long as the registers do not change: any
    // stage but the attack only ever falls.
    bool StaysSilent() const { return stage != EnvelopeStage::kAttack && level + offset >= kInaudible; }

    // One sample's step at the envelope timer's count `timer`. A stage whose
    // end is reached changes stage without stepping.
    void Clock(uint16_t timer);

    // The first timer count from `count` on (counted past 16 bits) at which
    // Clock may change anything, or kNever. Until a step may fall, or the
    // stage's end is reached, it changes nothing.
    uint32_t NextClock(uint32_t count) const {
        if (Holds()) return kNever;
        if (AtStageEnd()) return count;
        if (steps == 0) return kNever;
        return (count + step_mask) & ~uint32_t(step_mask);
    }

    // `samples` samples' steps from the timer's count `timer`, as that many
    // calls of Clock make them.
    void ClockRun(uint16_t timer, uint32_t samples);

private:
    // A rate register (0-15) scaled by the key: KSR adds the key-scale
    // number, otherwise a quarter of it; 0 stays 0, the fastest is 60.
    uint8_t EffectiveRate(uint8_t reg) const {
        if (reg == 0) return 0;
        const int scaled = (reg << 2) + (key_scale_rate ? key_scale_number : key_scale_number >> 2);
        return uint8_t(std::min(scaled, 60));
    }
    void Enter(EnvelopeStage next) {
        stage = next;
        UpdateRate();
    }
    bool AtStageEnd() const {
        switch (stage) {
            case EnvelopeStage::kAttack: return level == 0;
            case EnvelopeStage::kDecay: return level >= sustain_level << 4;
            default: return level >= kSilentLevel;
        }
    }
    void Fall(uint8_t step);
};

}  // namespace platform::ym3812
