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
    uint16_t fnum = 0;      // A0h+ch and B0h+ch, 10 bits
    uint8_t block = 0;      // B0h+ch, the octave
    uint8_t feedback = 0;   // C0h+ch, 0-7
    bool additive = false;  // C0h+ch: both operators heard, the carrier unmodulated
};

struct Operator {
    EnvelopeGenerator envelope;
    uint32_t phase = 0;
    uint32_t phase_step = 0;  // what each sample of a run adds to the phase
    bool tremolo = false;     // AM of 20h+op
    bool vibrato = false;     // VIB of 20h+op
    uint8_t multiple = 0;     // MULT of 20h+op
    uint8_t wave = 0;         // E0h+op
    int16_t out = 0;
    int16_t previous_out = 0;

    // What stays the same through a run of samples without writes, within
    // one step of the tremolo and the vibrato.
    void StartRun(const Channel& ch, const Modulation& m) {
        uint16_t fnum = ch.fnum;
        if (vibrato) fnum = uint16_t(fnum + m.VibratoOffset(fnum));
        phase_step = PhaseStep(fnum, ch.block, multiple);
        envelope.SetOffset(tremolo ? m.tremolo : 0);
    }

    // A modulator feeds back the mean of its last two outputs, scaled down
    // by 2^(9 - feedback), as its own modulation.
    int16_t Feedback(uint8_t feedback) const {
        return feedback == 0 ? 0 : int16_t((previous_out + out) >> (9 - feedback));
    }
};

// An operator through a run of samples, kept in locals and stored back when
// the run ends; what it does each sample is decided once for the run. An
// envelope that holds is not clocked; an operator that stays silent gives
// only its sign.
class OperatorRun {
public:
    explicit OperatorRun(Operator& op)
        : home_(op), op_(op), holds_(op.envelope.Holds()), silent_(op.envelope.StaysSilent()),
          held_attenuation_(op.envelope.Attenuation()), log_(Shapes().log[op.wave].data()) {}
    ~OperatorRun() { home_ = op_; }
    OperatorRun(const OperatorRun&) = delete;
    OperatorRun& operator=(const OperatorRun&) = delete;

    // One sample's phase and envelope; gives the attenuation the sample
    // sounds at, which is the envelope's before its step.
    uint16_t Clock(uint16_t timer) {
        op_.phase += op_.phase_step;
        if (holds_) return held_attenuation_;
        const uint16_t attenuation = op_.envelope.Attenuation();
        op_.envelope.Clock(timer);
        return attenuation;
    }

    // The sample's output at an angle the caller gives: the phase's own, plus
    // the modulation, or a drum's.
    void Sound(const WaveShapes& s, uint16_t angle, uint16_t attenuation) {
        const uint16_t entry = log_[angle & 0x3FF];
        op_.previous_out = op_.out;
        op_.out = silent_ ? SilentOutput(entry) : WaveOutput(s, entry, attenuation);
    }

    uint16_t angle() const { return Angle(op_.phase); }
    int16_t out() const { return op_.out; }
    int16_t Feedback(uint8_t feedback) const { return op_.Feedback(feedback); }

private:
    Operator& home_;
    Operator op_;
    const bool holds_;
    const bool silent_;
    const uint16_t held_attenuation_;
    const uint16_t* const log_;
};

}  // namespace platform::ym3812
