#pragma once
#include <cstdint>

// What the whole chip shares from sample to sample: the envelope timer, the
// two low-frequency oscillators it drives, and the rhythm section's noise.
namespace platform::ym3812 {

// The samples from one step of the tremolo to the next: the longest run of
// samples in which it stands still.
inline constexpr uint16_t kTremoloStepSamples = 64;

struct Modulation {
    // Counts samples; the envelopes read its low bits to know when to step.
    uint16_t timer = 0;
    // The tremolo's triangle: 210 positions, one every 64 samples (3.7 Hz),
    // its depth the position's distance from the ends, 0-105, shifted down
    // to 0-26 steps of 0.1875 dB (4.8 dB) deep or 0-6 (1 dB) shallow.
    uint8_t tremolo_position = 0;
    uint8_t tremolo_shift = 4;
    // The attenuation tremolo adds, taken at the end of each sample from the
    // position and depth as they then stand, so a change of depth is heard a
    // sample late.
    uint8_t tremolo = 0;
    // The vibrato's eight positions, one every 1024 samples (6.1 Hz).
    uint8_t vibrato_position = 0;
    uint8_t vibrato_shift = 1;  // 0 deep (14 cents), 1 shallow (7)
    // A 23-bit linear-feedback shift register that steps once a sample.
    uint32_t noise = 0x306600;

    // The samples from now to the next step of the tremolo (and of the
    // vibrato, whose steps fall on every sixteenth of the tremolo's).
    uint16_t SamplesToStep() const { return uint16_t(kTremoloStepSamples - (timer & (kTremoloStepSamples - 1))); }
    // Whether the tremolo heard next is the one its position and depth give:
    // not for one sample after a change of depth.
    bool TremoloSettled() const { return tremolo == TremoloAt(tremolo_position); }

    bool NoiseBit() const { return (noise & 1) != 0; }
    void StepNoise() {
        if (noise & 1) noise ^= 0x800302;
        noise >>= 1;
    }

    // The F-number's shift by vibrato at the current position: the
    // F-number's top three bits over 1 or 2, up and down by the position.
    int16_t VibratoOffset(uint16_t fnum) const {
        int range = (fnum >> 7) & 7;
        if ((vibrato_position & 3) == 0) return 0;
        if (vibrato_position & 1) range >>= 1;
        range >>= vibrato_shift;
        return int16_t((vibrato_position & 4) ? -range : range);
    }

    // The end of a run of `samples` samples (the noise stepped already when
    // the run used it), which ends at the next step of the tremolo or before.
    void Advance(uint16_t samples, bool noise_stepped) {
        if (!noise_stepped) {
            for (uint16_t i = 0; i < samples; ++i) StepNoise();
        }
        timer = uint16_t(timer + samples - 1);  // the run's last sample
        const bool tremolo_steps = (timer & (kTremoloStepSamples - 1)) == kTremoloStepSamples - 1;
        if (tremolo_steps) tremolo_position = uint8_t((tremolo_position + 1) % 210);
        tremolo = TremoloAt(tremolo_position);
        if ((timer & 0x3FF) == 0x3FF) vibrato_position = uint8_t((vibrato_position + 1) & 7);
        ++timer;
    }

private:
    uint8_t TremoloAt(uint8_t position) const {
        return uint8_t((position < 105 ? position : 210 - position) >> tremolo_shift);
    }
};

}  // namespace platform::ym3812
