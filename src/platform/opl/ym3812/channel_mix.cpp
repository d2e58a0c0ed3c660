#include "platform/opl/ym3812/channel_mix.h"

namespace platform::ym3812 {
namespace {

// The loop for one case of which operators can be heard.
template <bool kModulatorAudible, bool kCarrierAudible>
void Mix(const Channel& ch, OperatorRun& mod, OperatorRun& car, uint16_t timer, bool late, std::span<int32_t> mix) {
    const WaveShapes& s = Shapes();
    const OperatorRun::Scale feedback = OperatorRun::FeedbackScale(ch.feedback);
    // Masks for the modulator's output: into the carrier's angle (FM), or
    // into the mix (additive).
    const int modulates = ch.additive ? 0 : -1, heard = ~modulates;
    uint32_t count = timer;
    for (int32_t& sum : mix) {
        const int fed_back = mod.Feedback(feedback);
        mod.Clock();
        mod.Sound<kModulatorAudible>(s, uint16_t(mod.angle() + fed_back));
        const int earlier = car.out();
        car.Clock();
        car.Sound<kCarrierAudible>(s, uint16_t(car.angle() + (mod.out() & modulates)));
        sum += (mod.out() & heard) + (late ? earlier : car.out());
        if (kModulatorAudible) mod.ClockEnvelope(count);
        if (kCarrierAudible) car.ClockEnvelope(count);
        ++count;
    }
}

}  // namespace

void MixChannel(const Channel& ch, Operator& modulator, Operator& carrier, uint16_t timer, bool late,
                std::span<int32_t> mix) {
    OperatorRun mod(modulator, timer, uint32_t(mix.size())), car(carrier, timer, uint32_t(mix.size()));
    if (mod.audible()) {
        if (car.audible()) {
            Mix<true, true>(ch, mod, car, timer, late, mix);
        } else {
            Mix<true, false>(ch, mod, car, timer, late, mix);
        }
    } else if (car.audible()) {
        Mix<false, true>(ch, mod, car, timer, late, mix);
    } else {
        Mix<false, false>(ch, mod, car, timer, late, mix);
    }
    mod.Store(modulator);
    car.Store(carrier);
}

}  // namespace platform::ym3812
