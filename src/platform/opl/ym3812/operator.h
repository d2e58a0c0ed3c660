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
};

// An operator through a run of `samples` samples from the timer's count
// `timer`: what changes each sample in locals, stored back by Store; what
// it does each sample decided once for the run. The envelope is clocked
// only at the samples where it may change. An operator that stays silent
// gives only its sign, which its envelope cannot change: that is clocked
// through the whole run at once.
class OperatorRun {
public:
    OperatorRun(Operator& op, uint16_t timer, uint32_t samples)
        : phase_(op.phase),
          step_(op.phase_step),
          out_(op.out),
          previous_out_(op.previous_out),
          attenuation_x8_(op.envelope.Attenuation() << 3),
          log_(Shapes().log[op.wave].data()),
          audible_(!op.envelope.StaysSilent()),
          envelope_(op.envelope) {
        if (audible_) {
            next_clock_ = envelope_.NextClock(timer);
        } else {
            envelope_.ClockRun(timer, samples);
        }
    }

    void Store(Operator& op) const {
        op.phase = phase_;
        op.out = int16_t(out_);
        op.previous_out = int16_t(previous_out_);
    }

    bool audible() const { return audible_; }

    // Whether the operator, silent with its phase standing still (never
    // given a pitch), gives at its angle plus `modulation` the output it gave
    // the two samples before: then it gives it every sample.
    bool Settled(int modulation) const {
        return !audible_ && step_ == 0 && previous_out_ == out_ &&
               SilentOutput(log_[(angle() + modulation) & 0x3FF]) == out_;
    }

    // The phase's step, at the start of each sample.
    void Clock() { phase_ += step_; }

    // The sample's output at an angle the caller gives: the phase's own, plus
    // the modulation, or a drum's. `kAudible` is audible(), known to the caller.
    template <bool kAudible>
    void Sound(const WaveShapes& s, int angle) {
        const int entry = log_[angle & 0x3FF];
        previous_out_ = out_;
        out_ = kAudible ? WaveOutput(s, entry, attenuation_x8_) : SilentOutput(entry);
    }
    void Sound(const WaveShapes& s, int angle) {
        if (audible_) {
            Sound<true>(s, angle);
        } else {
            Sound<false>(s, angle);
        }
    }

    // The envelope's step, once the sample at timer count `count` (counted
    // past 16 bits) has sounded.
    void ClockEnvelope(uint32_t count) {
        if (count != next_clock_) return;
        envelope_.Clock(uint16_t(count));
        attenuation_x8_ = envelope_.Attenuation() << 3;
        next_clock_ = envelope_.NextClock(count + 1);
    }

    // The phase's angle, with the phase's bits above it: only the low ten
    // bits count, and Sound takes no more.
    int angle() const { return int(phase_ >> 9); }
    int out() const { return out_; }
    // A modulator feeds back the mean of its last two outputs, scaled down
    // by 2^(9 - feedback), as its own modulation: `scale` from FeedbackScale.
    struct Scale {
        int shift;
        int mask;
    };
    static Scale FeedbackScale(uint8_t feedback) { return {9 - feedback, feedback == 0 ? 0 : -1}; }
    int Feedback(Scale scale) const { return ((previous_out_ + out_) >> scale.shift) & scale.mask; }

private:
    uint32_t phase_;
    const uint32_t step_;
    int out_;
    int previous_out_;
    int attenuation_x8_;
    const int16_t* const log_;
    const bool audible_;
    EnvelopeGenerator& envelope_;
    uint32_t next_clock_ = kNever;
};

}  // namespace platform::ym3812
