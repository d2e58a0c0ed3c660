#pragma once
#include <cstdint>

#include "platform/opl/ym3812/envelope_generator.h"
#include "platform/opl/ym3812/modulation.h"
#include "platform/opl/ym3812/phase_generator.h"
#include "platform/opl/ym3812/waveform.h"

// One of the chip's 18 operators: a phase, an envelope and a waveform, and
// its last two outputs, which feedback and the channel's mix read.
namespace platform::ym3812 {

struct Channel {
    uint16_t fnum = 0;     // A0h+ch and B0h+ch, 10 bits
    uint8_t block = 0;     // B0h+ch, the octave
    uint8_t feedback = 0;  // C0h+ch, 0-7
    bool additive = false; // C0h+ch: both operators heard, the carrier unmodulated
};

struct Operator {
    EnvelopeGenerator envelope;
    uint32_t phase = 0;
    bool tremolo = false;  // AM of 20h+op
    bool vibrato = false;  // VIB of 20h+op
    uint8_t multiple = 0;  // MULT of 20h+op
    uint8_t wave = 0;      // E0h+op
    int16_t out = 0;
    int16_t previous_out = 0;

    // One sample's phase and envelope; gives the attenuation the sample
    // sounds at, which is the envelope's before its step.
    uint16_t Clock(const Channel& ch, const Modulation& m) {
        uint16_t fnum = ch.fnum;
        if (vibrato) fnum = uint16_t(fnum + m.VibratoOffset(fnum));
        phase += PhaseStep(fnum, ch.block, multiple);
        const uint16_t attenuation = envelope.Attenuation(tremolo ? m.tremolo : 0);
        envelope.Clock(m.timer);
        return attenuation;
    }

    // The sample's output at an angle the caller gives: the phase's own, plus
    // the modulation, or a drum's.
    void Sound(uint16_t angle, uint16_t attenuation) {
        previous_out = out;
        out = WaveOutput(wave, angle, attenuation);
    }

    // A modulator feeds back the mean of its last two outputs, scaled down
    // by 2^(9 - feedback), as its own modulation.
    int16_t Feedback(uint8_t feedback) const {
        return feedback == 0 ? 0 : int16_t((previous_out + out) >> (9 - feedback));
    }
};

}  // namespace platform::ym3812
