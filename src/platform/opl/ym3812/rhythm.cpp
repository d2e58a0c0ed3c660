#include "platform/opl/ym3812/rhythm.h"

namespace platform::ym3812 {
namespace {

// The metallic bit the hi-hat and top cymbal share: set when any of three
// bit patterns of the two phases' angles is.
bool CymbalBit(int hi_hat_angle, int cymbal_angle) {
    const int h = hi_hat_angle, c = cymbal_angle;
    return ((h & 0x08) | (((h >> 5) ^ h) & 0x04) | (((c >> 2) ^ c) & 0x08)) != 0;
}

// The hi-hat: near the crest of the half the metallic bit picks, nearer
// still where the noise differs from it.
int HiHatAngle(bool cymbal_bit, bool noise) {
    return (cymbal_bit ? 0x200 : 0) | (0x34 << ((cymbal_bit != noise) ? 2 : 0));
}

// The snare: the crest of either half, by bit 8 of the hi-hat's angle, the
// half flipped by the noise.
int SnareAngle(int hi_hat_angle, bool noise) { return (0x100 << ((hi_hat_angle >> 8) & 1)) ^ (noise ? 0x100 : 0); }

// The top cymbal: the crest of the half the metallic bit picks.
int CymbalAngle(bool cymbal_bit) { return 0x100 | (cymbal_bit ? 0x200 : 0); }

}  // namespace

void MixRhythm(const RhythmOperators& drums, Modulation& m, std::span<int32_t> mix) {
    const WaveShapes& s = Shapes();
    const Channel& bd_channel = drums.bass_drum_channel;
    const uint16_t timer = m.timer;
    const uint32_t samples = uint32_t(mix.size());
    OperatorRun bd_mod(drums.bass_drum_modulator, timer, samples), bd(drums.bass_drum, timer, samples),
        hh(drums.hi_hat, timer, samples), sd(drums.snare, timer, samples), tom(drums.tom_tom, timer, samples),
        tc(drums.cymbal, timer, samples);
    const OperatorRun::Scale feedback = OperatorRun::FeedbackScale(bd_channel.feedback);
    uint32_t count = timer;
    for (int32_t& sum : mix) {
        const int fed_back = bd_mod.Feedback(feedback);
        bd_mod.Clock();
        hh.Clock();
        tom.Clock();
        bd_mod.Sound(s, bd_mod.angle() + fed_back);
        // The cymbal's phase as it stood before this sample's step.
        hh.Sound(s, HiHatAngle(CymbalBit(hh.angle(), tc.angle()), m.NoiseBit()));
        tom.Sound(s, tom.angle());
        sum += 2 * (bd.out() + hh.out() + sd.out() + tom.out() + tc.out());

        bd.Clock();
        sd.Clock();
        tc.Clock();
        bd.Sound(s, bd.angle() + (bd_channel.additive ? 0 : bd_mod.out()));
        sd.Sound(s, SnareAngle(hh.angle(), m.NoiseBit()));
        tc.Sound(s, CymbalAngle(CymbalBit(hh.angle(), tc.angle())));
        for (OperatorRun* op : {&bd_mod, &hh, &tom, &bd, &sd, &tc}) op->ClockEnvelope(count);
        m.StepNoise();
        ++count;
    }
    bd_mod.Store(drums.bass_drum_modulator);
    bd.Store(drums.bass_drum);
    hh.Store(drums.hi_hat);
    sd.Store(drums.snare);
    tom.Store(drums.tom_tom);
    tc.Store(drums.cymbal);
}

}  // namespace platform::ym3812
