#include "render/track_loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace render {

TrackLoudness::TrackLoudness(unsigned channels, uint32_t rate)
    : state_(ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)), channels_(channels) {
    if (state_ == nullptr) throw std::bad_alloc();
    if (channels == 1) ebur128_set_channel(state_, 0, EBUR128_DUAL_MONO);
}

TrackLoudness::~TrackLoudness() { ebur128_destroy(&state_); }

void TrackLoudness::Add(std::span<const int16_t> interleaved) {
    // Its only failure: no memory for the blocks it keeps.
    if (ebur128_add_frames_short(state_, interleaved.data(), interleaved.size() / channels_) != EBUR128_SUCCESS)
        throw std::bad_alloc();
}

std::vector<std::pair<std::string, std::string>> TrackLoudness::ReplayGainTags() const {
    double lufs = 0;
    if (ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return {};
    double peak = 0;
    for (unsigned c = 0; c < channels_; ++c) {
        double channel_peak = 0;
        ebur128_sample_peak(state_, c, &channel_peak);
        peak = std::max(peak, channel_peak);
    }
    char gain[32], peak_text[32];
    std::snprintf(gain, sizeof gain, "%.2f dB", kReferenceLufs - lufs);
    std::snprintf(peak_text, sizeof peak_text, "%.6f", peak);
    return {{"REPLAYGAIN_TRACK_GAIN", gain}, {"REPLAYGAIN_TRACK_PEAK", peak_text}};
}

}  // namespace render
