#include "render/cut_fade.h"

#include <algorithm>

namespace render {

CutWithFade::CutWithFade(uint64_t cut, uint64_t fade, Sink sink)
    : cut_(cut), fade_start_(cut - std::min(cut, fade)), sink_(std::move(sink)) {
    held_.reserve(size_t(cut_ - fade_start_));
}

void CutWithFade::Take(std::span<const float> samples) {
    samples = samples.first(size_t(std::min<uint64_t>(samples.size(), Room())));
    const size_t before_fade = size_t(std::min<uint64_t>(samples.size(), fade_start_ - std::min(taken_, fade_start_)));
    if (before_fade > 0) sink_(samples.first(before_fade));
    held_.insert(held_.end(), samples.begin() + std::ptrdiff_t(before_fade), samples.end());
    taken_ += samples.size();
}

void CutWithFade::Finish(bool faded) {
    if (faded) {
        for (size_t i = 0; i < held_.size(); ++i) {
            held_[i] = float(held_[i] * FadeLevel(fade_start_ + i, fade_start_, cut_ - fade_start_));
        }
    }
    if (!held_.empty()) sink_(held_);
    held_.clear();
}

}  // namespace render
