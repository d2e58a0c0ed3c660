#include "platform/opl/ym3812/channel_mix.h"

#include <array>

namespace platform::ym3812 {
namespace {

// The modulator through the run: it depends on nothing but itself.
template <bool kAudible>
void RunModulator(OperatorRun& mod, OperatorRun::Scale scale, uint32_t count, std::span<int> outs) {
    const WaveShapes& s = Shapes();
    for (int& out : outs) {
        const int fed_back = mod.Feedback(scale);
        mod.Clock();
        mod.Sound<kAudible>(s, mod.angle() + fed_back);
        out = mod.out();
        if (kAudible) mod.ClockEnvelope(count);
        ++count;
    }
}

// The carrier through the run, on the modulator's outputs: modulated by
// them (FM) or heard beside them (additive). `kLate`: the carrier's output
// of the sample before is the one heard.
template <bool kAudible, bool kLate>
void RunCarrier(OperatorRun& car, int modulates, uint32_t count, std::span<const int> mod_outs,
                std::span<int32_t> mix) {
    const WaveShapes& s = Shapes();
    const int heard = ~modulates;
    for (size_t i = 0; i < mix.size(); ++i) {
        const int earlier = car.out();
        car.Clock();
        car.Sound<kAudible>(s, car.angle() + (mod_outs[i] & modulates));
        mix[i] += (mod_outs[i] & heard) + (kLate ? earlier : car.out());
        if (kAudible) car.ClockEnvelope(count);
        ++count;
    }
}

template <bool kLate>
void RunCarrier(OperatorRun& car, int modulates, uint32_t count, std::span<const int> mod_outs,
                std::span<int32_t> mix) {
    if (car.audible()) {
        RunCarrier<true, kLate>(car, modulates, count, mod_outs, mix);
    } else {
        RunCarrier<false, kLate>(car, modulates, count, mod_outs, mix);
    }
}

// Each sample of a channel nobody hears, never given a pitch, whose
// outputs have settled: the same.
void MixSettled(const OperatorRun& mod, const OperatorRun& car, int modulates, std::span<int32_t> mix) {
    const int each = (mod.out() & ~modulates) + car.out();
    for (int32_t& sum : mix) sum += each;
}

}  // namespace

void MixChannel(const Channel& ch, Operator& modulator, Operator& carrier, uint16_t timer, bool late,
                std::span<int32_t> mix) {
    const uint32_t samples = uint32_t(mix.size());
    std::array<int, kTremoloStepSamples> mod_outs_store;
    const std::span<int> mod_outs = std::span(mod_outs_store).first(samples);
    OperatorRun mod(modulator, timer, samples), car(carrier, timer, samples);
    const OperatorRun::Scale feedback = OperatorRun::FeedbackScale(ch.feedback);
    // The modulator's output goes into the carrier's angle (FM) or into the
    // mix (additive): a mask for the first, its complement for the second.
    const int modulates = ch.additive ? 0 : -1;
    if (mod.Settled(mod.Feedback(feedback)) && car.Settled(mod.out() & modulates)) {
        MixSettled(mod, car, modulates, mix);
    } else {
        if (mod.audible()) {
            RunModulator<true>(mod, feedback, timer, mod_outs);
        } else {
            RunModulator<false>(mod, feedback, timer, mod_outs);
        }
        if (late) {
            RunCarrier<true>(car, modulates, timer, mod_outs, mix);
        } else {
            RunCarrier<false>(car, modulates, timer, mod_outs, mix);
        }
    }
    mod.Store(modulator);
    car.Store(carrier);
}

}  // namespace platform::ym3812
