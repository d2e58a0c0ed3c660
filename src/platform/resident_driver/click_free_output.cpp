#include "platform/resident_driver/click_free_output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/resident_driver/audio_output.h"

namespace platform {
namespace {

int16_t Scaled(int16_t sample, int16_t gain) { return int16_t((int32_t(sample) * gain) / 32768); }

}  // namespace

ClickFreeOutput::ClickFreeOutput(Source source) : source_(std::move(source)), block_(kOutputBlock) {
    // Half a raised cosine: no corner where the fade begins or ends.
    for (size_t i = 0; i < kRamp; ++i) {
        const double x = (double(i) + 0.5) / double(kRamp);
        gains_[i] = int16_t(std::lround(32767.0 * (0.5 - 0.5 * std::cos(std::numbers::pi * x))));
    }
    pending_.reserve(kRamp + kOutputBlock);
}

void ClickFreeOutput::Fill(std::span<int16_t> out) {
    const std::span<int16_t> in = std::span(block_).first(out.size());
    const size_t played = source_(in);

    if (played > 0 && stopped_) {
        // The chip starts again. From a reset its first sample is silence
        // already; in the middle of a sound (a resume) it rises.
        fade_in_at_ = started_ && in[0] != 0 ? 0 : kRamp;
        stopped_ = false;
        started_ = true;
        // Held back again from here, behind what a stop just before left to
        // go out: the samples come out this much later.
        if (pending_.size() < kRamp) pending_.insert(pending_.end(), kRamp - pending_.size(), int16_t{0});
    }
    for (size_t i = 0; i < played; ++i) {
        int16_t sample = in[i];
        if (fade_in_at_ < kRamp) sample = Scaled(sample, gains_[fade_in_at_++]);
        pending_.push_back(sample);
    }
    if (played < in.size() && !stopped_) {
        stopped_ = true;
        FadeOutTail();
    }

    // While the chip plays, the last kRamp samples wait, so that a stop can
    // still fade them; once it stands still, all of them may go.
    const size_t ready = stopped_ ? pending_.size() : pending_.size() - std::min(pending_.size(), kRamp);
    const size_t count = std::min(ready, out.size());
    std::copy_n(pending_.begin(), count, out.begin());
    std::fill(out.begin() + std::ptrdiff_t(count), out.end(), int16_t{0});
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(count));

    quiet_blocks_ = stopped_ && count == 0 ? quiet_blocks_ + 1 : 0;
}

void ClickFreeOutput::FadeOutTail() {
    const size_t n = std::min(pending_.size(), kRamp);
    const size_t first = pending_.size() - n;
    for (size_t i = 0; i < n; ++i) {
        // The last sample takes the smallest gain.
        const size_t from_end = n - 1 - i;
        pending_[first + i] = Scaled(pending_[first + i], gains_[from_end * kRamp / n]);
    }
    fade_in_at_ = kRamp;
}

}  // namespace platform
