#include "platform/opl/ym3812/channel_mix.h"

namespace platform::ym3812 {

void MixChannel(const Channel& ch, Operator& modulator, Operator& carrier, uint16_t timer, bool late,
                std::span<int32_t> mix) {
    const WaveShapes& s = Shapes();
    OperatorRun mod(modulator), car(carrier);
    for (int32_t& sum : mix) {
        const int16_t feedback = mod.Feedback(ch.feedback);
        const uint16_t mod_attenuation = mod.Clock(timer);
        mod.Sound(s, uint16_t(mod.angle() + feedback), mod_attenuation);
        const int16_t earlier = car.out();
        const uint16_t car_attenuation = car.Clock(timer);
        car.Sound(s, uint16_t(car.angle() + (ch.additive ? 0 : mod.out())), car_attenuation);
        sum += (ch.additive ? mod.out() : 0) + (late ? earlier : car.out());
        ++timer;
    }
}

}  // namespace platform::ym3812
