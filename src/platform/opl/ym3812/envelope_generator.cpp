/*
 * Turns key events and timer counts into an attenuation level, stage by stage. Stages change
 * through Enter, so UpdateRate repacks the steps that Clock and NextClock read. ClockRun uses
 * NextClock to skip counts where Clock would do nothing.
 */
#include "platform/opl/ym3812/envelope_generator.h"

namespace platform::ym3812 {

void EnvelopeGenerator::UpdateRate() {
    switch (stage) {
        case EnvelopeStage::kOff:
        case EnvelopeStage::kAttack: rate = EffectiveRate(attack_rate); break;
        case EnvelopeStage::kDecay: rate = EffectiveRate(decay_rate); break;
        case EnvelopeStage::kSustain:
        case EnvelopeStage::kRelease: rate = EffectiveRate(release_rate); break;
    }
    const int high = rate >> 2;
    step_shift = uint8_t(high >= 1 && high < 13 ? 12 - high : 0);
    step_mask = uint16_t((1u << step_shift) - 1);
    steps = 0;
    // Eight steps, a byte each. Rate 40 gives shift 2 and mask 3: counts 4, 12, 20 and 28 of every
    // 32 step by 1.
    for (int k = 0; k < 8; ++k) steps |= uint64_t(EnvelopeStep(rate, uint16_t(k << step_shift))) << (8 * k);
}

bool EnvelopeGenerator::KeyOn(uint8_t holder) {
    const bool first = key == 0;
    if (first) {
        Enter(EnvelopeStage::kAttack);
        if ((rate >> 2) == 15) {
            Enter(EnvelopeStage::kDecay);
            level = 0;
        }
    }
    key |= holder;
    return first;
}

void EnvelopeGenerator::KeyOff(uint8_t holder) {
    // Otherwise a key-off with no key held would enter the release again, even from off.
    if (key == 0) return;
    key &= uint8_t(~holder);
    if (key == 0) Enter(EnvelopeStage::kRelease);
}

// In the attack ~level is negative and the shift rounds down, so a nonzero step always moves the
// level: by step 1, 511 becomes 447 and 1 becomes 0.
void EnvelopeGenerator::Clock(uint16_t timer) {
    const uint8_t step = (timer & step_mask) ? 0 : uint8_t(steps >> (((timer >> step_shift) & 7) * 8));
    switch (stage) {
        case EnvelopeStage::kOff: level = kSilentLevel; break;
        case EnvelopeStage::kAttack:
            if (level == 0) {
                Enter(EnvelopeStage::kDecay);
            } else {
                // Steps of the distance left over 8: an exponential climb.
                level = int16_t(std::max(level + ((~level * step) >> 3), 0));
            }
            break;
        case EnvelopeStage::kDecay:
            if (level >= sustain_level << 4) {
                Enter(EnvelopeStage::kSustain);
            } else {
                level = int16_t(level + step);
            }
            break;
        case EnvelopeStage::kSustain:
            if (!sustained) Fall(step);
            break;
        case EnvelopeStage::kRelease: Fall(step); break;
    }
}

void EnvelopeGenerator::ClockRun(uint16_t timer, uint32_t samples) {
    const uint32_t end = uint32_t(timer) + samples;
    // Counting in 32 bits carries a run across the timer's wrap; kNever ends the loop.
    for (uint32_t count = NextClock(timer); count < end; count = NextClock(count + 1)) Clock(uint16_t(count));
}

void EnvelopeGenerator::Fall(uint8_t step) {
    if (level >= kSilentLevel) {
        level = kSilentLevel;
        Enter(EnvelopeStage::kOff);
    } else {
        // May overshoot 1FFh by up to 7; Attenuation caps it until the next call clamps it.
        level = int16_t(level + step);
    }
}

}  // namespace platform::ym3812
