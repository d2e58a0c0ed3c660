#include "platform/sound/click_free_output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/sound/sound.h"

namespace platform {
namespace {

constexpr int32_t kFull = 32768;

int16_t Scaled(int16_t sample, int32_t gain) { return int16_t((int32_t(sample) * gain) / kFull); }

}  // namespace

ClickFreeOutput::ClickFreeOutput(Chip chip)
    : chip_(std::move(chip)), block_(kOutputBlock), sent_chip_(kHistory), sent_kind_(kHistory) {
    // Half a raised cosine: no corner where the fade begins or ends.
    for (size_t i = 0; i < kRamp; ++i) {
        const double x = (double(i) + 0.5) / double(kRamp);
        gains_[i] = int16_t(std::lround(32767.0 * (0.5 - 0.5 * std::cos(std::numbers::pi * x))));
    }
}

void ClickFreeOutput::Fill(std::span<int16_t> out) {
    if (jump_) Jump();
    const bool plays = chip_.plays();
    if (drop_ && !plays) {
        if (!sounding_) pending_.clear();
    } else {
        drop_ = false;
    }
    if (plays && !sounding_) Rise();
    // What the chip held back for a pause goes out first: the chip plays on
    // once it is heard.
    if (!(plays && sounding_ && Available() >= out.size())) {
        // Playing on steadily after what was held back, the chip plays only
        // what the block lacks: the block after it goes straight through.
        const bool steady = plays && sounding_ && !rise_armed_ && fade_in_at_ >= kRamp;
        const std::span<int16_t> in = std::span(block_).first(steady ? out.size() - Available() : out.size());
        const size_t played = chip_.play(in);
        if (played == in.size() && in.size() == out.size() && Steady(in.size())) {
            PassThrough(in, out);
            return;
        }
        if (played > 0 && !sounding_) Rise();
        pending_.insert(pending_.end(), in.begin(), in.begin() + std::ptrdiff_t(played));
        if (played < in.size() && sounding_) FadeOut();
    }
    Release();

    const size_t count = std::min(ready_.size(), out.size());
    for (size_t i = 0; i < count; ++i) {
        out[i] = ready_.front().out;
        Remember(ready_.front().chip, ready_.front().kind);
        ready_.pop_front();
    }
    for (size_t i = count; i < out.size(); ++i) {
        out[i] = 0;
        Remember(0, Kind::kSilence);
    }
    quiet_blocks_ = !sounding_ && count == 0 ? quiet_blocks_ + 1 : 0;
}

// The chip plays on at full sound, with only the fade's length held back:
// its samples go straight through, which is nearly always.
bool ClickFreeOutput::Steady(size_t block) const {
    return sounding_ && !rise_armed_ && fade_in_at_ >= kRamp && ready_.empty() && pending_.size() == kRamp &&
           block >= kRamp;
}

void ClickFreeOutput::PassThrough(std::span<const int16_t> in, std::span<int16_t> out) {
    std::copy(pending_.begin(), pending_.end(), out.begin());
    std::copy(in.begin(), in.end() - std::ptrdiff_t(kRamp), out.begin() + std::ptrdiff_t(kRamp));
    pending_.assign(in.end() - std::ptrdiff_t(kRamp), in.end());
    RememberSteady(out);
    quiet_blocks_ = 0;
}

size_t ClickFreeOutput::TakeBack(size_t most, Held held) {
    drop_ = held == Held::kDrop;
    jump_ = held == Held::kJump;
    const auto kind_back = [&](size_t n) { return sent_kind_[(sent_end_ + kHistory - n) % kHistory]; };
    size_t taken = std::min(most, sent_count_);
    // Kept: up to steady sound or silence, so nothing restarts mid-fade.
    while (taken > 0 && taken < sent_count_ && kind_back(taken + 1) == Kind::kFaded) --taken;
    if (taken == 0) return 0;
    sounding_ = taken < sent_count_ && kind_back(taken + 1) == Kind::kFull;

    // The chip's samples among those taken back and those not yet out go
    // back ahead of what it holds, in order; the silence goes.
    std::vector<int16_t> back;
    for (size_t n = taken; n > 0; --n) {
        const size_t at = (sent_end_ + kHistory - n) % kHistory;
        if (sent_kind_[at] != Kind::kSilence) back.push_back(sent_chip_[at]);
    }
    sent_end_ = (sent_end_ + kHistory - taken) % kHistory;
    sent_count_ -= taken;
    Requeue(0, std::move(back));
    return taken;
}

void ClickFreeOutput::Requeue(size_t heard, std::vector<int16_t> before) {
    size_t skipped = 0;
    for (const Ready& r : ready_) {
        if (skipped < heard) {
            ++skipped;
        } else if (r.kind != Kind::kSilence) {
            before.push_back(r.chip);
        }
    }
    ready_.clear();
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(std::min(heard - skipped, pending_.size())));
    pending_.insert(pending_.begin(), before.begin(), before.end());
    rise_armed_ = false;
    fade_in_at_ = kRamp;
}

int16_t ClickFreeOutput::Upcoming(size_t at) const {
    if (at < ready_.size()) return ready_[at].out;
    const size_t held = at - ready_.size();
    if (!sounding_ || held >= pending_.size()) return 0;
    const int16_t chip = pending_[held];
    // A rise that has not begun begins with the first of them, unless that
    // is silence (a song from a reset needs none).
    size_t rise = fade_in_at_;
    if (rise_armed_) rise = pending_.front() != 0 ? 0 : kRamp;
    return rise + held < kRamp ? Scaled(chip, gains_[rise + held]) : chip;
}

void ClickFreeOutput::FadedEnd(std::span<int16_t> out) const {
    std::fill(out.begin(), out.end(), int16_t{0});
    for (size_t i = 0; i < std::min(kRamp, out.size()); ++i) out[i] = Scaled(Upcoming(i), gains_[kRamp - 1 - i]);
}

void ClickFreeOutput::PlayedFadedEnd(size_t count) {
    // What the fade covered was heard, as the chip played it; the rest of
    // what was ready or held back is heard after the rise.
    for (size_t i = 0; i < std::min(kRamp, count); ++i) {
        if (i < ready_.size()) {
            Remember(ready_[i].chip, ready_[i].kind == Kind::kSilence ? Kind::kSilence : Kind::kFaded);
        } else if (sounding_ && i - ready_.size() < pending_.size()) {
            Remember(pending_[i - ready_.size()], Kind::kFaded);
        } else {
            Remember(0, Kind::kSilence);
        }
    }
    Requeue(sounding_ ? std::min(kRamp, count) : std::min({kRamp, count, ready_.size()}));
    sounding_ = false;
    for (size_t i = kRamp; i < count; ++i) Remember(0, Kind::kSilence);
}

void ClickFreeOutput::Jump() {
    jump_ = false;
    if (sounding_) {
        drop_ = true;
        FadeOut();
    } else {
        pending_.clear();
    }
}

void ClickFreeOutput::Rise() {
    sounding_ = true;
    rise_armed_ = true;
    // Held back again by the fade's length: silence first, unless what is
    // to go out already covers it.
    const size_t queued = std::min(kRamp, pending_.size() + ready_.size());
    for (size_t i = queued; i < kRamp; ++i) ready_.push_back({0, 0, Kind::kSilence});
}

void ClickFreeOutput::FadeOut() {
    // A rise that has not begun yet rises and falls at once.
    if (rise_armed_ && !pending_.empty()) {
        fade_in_at_ = pending_.front() != 0 ? 0 : kRamp;
        rise_armed_ = false;
    }
    const size_t n = std::min(pending_.size(), kRamp);
    for (size_t i = 0; i < n; ++i) {
        const int16_t chip = pending_.front();
        pending_.pop_front();
        int32_t gain = gains_[(n - 1 - i) * kRamp / n];  // the last sample takes the smallest gain
        if (fade_in_at_ < kRamp) gain = gain * gains_[fade_in_at_++] / kFull;
        ready_.push_back({Scaled(chip, gain), chip, Kind::kFaded});
    }
    if (drop_) pending_.clear();
    drop_ = false;
    sounding_ = false;
    rise_armed_ = false;
    fade_in_at_ = kRamp;
}

void ClickFreeOutput::Release() {
    if (!sounding_) return;
    while (pending_.size() > kRamp) {
        const int16_t chip = pending_.front();
        pending_.pop_front();
        if (rise_armed_) {
            // In the middle of a sound it rises; from silence (a new song
            // from a reset starts there) it needs no fade.
            fade_in_at_ = chip != 0 ? 0 : kRamp;
            rise_armed_ = false;
        }
        if (fade_in_at_ < kRamp) {
            ready_.push_back({Scaled(chip, gains_[fade_in_at_++]), chip, Kind::kFaded});
        } else {
            ready_.push_back({chip, chip, Kind::kFull});
        }
    }
}

size_t ClickFreeOutput::Available() const {
    return ready_.size() + (pending_.size() > kRamp ? pending_.size() - kRamp : 0);
}

void ClickFreeOutput::Remember(int16_t chip, Kind kind) {
    sent_chip_[sent_end_] = chip;
    sent_kind_[sent_end_] = kind;
    sent_end_ = (sent_end_ + 1) % kHistory;
    sent_count_ = std::min(sent_count_ + 1, kHistory);
}

// The same for a block at full sound, a piece at a time up to the end of
// the history and on from its start: nearly every block is one.
void ClickFreeOutput::RememberSteady(std::span<const int16_t> sent) {
    while (!sent.empty()) {
        const size_t piece = std::min(sent.size(), kHistory - sent_end_);
        std::copy_n(sent.begin(), piece, sent_chip_.begin() + std::ptrdiff_t(sent_end_));
        std::fill_n(sent_kind_.begin() + std::ptrdiff_t(sent_end_), piece, Kind::kFull);
        sent_end_ = (sent_end_ + piece) % kHistory;
        sent_count_ = std::min(sent_count_ + piece, kHistory);
        sent = sent.subspan(piece);
    }
}

}  // namespace platform
