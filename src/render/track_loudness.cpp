/*
 * Feeds a track's samples to libebur128 and keeps their peak beside it, then turns both into two
 * tag texts once the track is complete.
 */
#include "render/track_loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "render/sample_levels.h"

namespace render {

TrackLoudness::TrackLoudness(uint32_t rate) : state_(ebur128_init(1, rate, EBUR128_MODE_I)) {
    if (state_ == nullptr) throw std::bad_alloc();
    // Counts the one channel as two equal ones, which raises the measured loudness by about 3 LU.
    ebur128_set_channel(state_, 0, EBUR128_DUAL_MONO);
}

TrackLoudness::~TrackLoudness() { ebur128_destroy(&state_); }

void TrackLoudness::Add(std::span<const int16_t> mono) {
    // Its only failure: no memory for the blocks it keeps.
    if (ebur128_add_frames_short(state_, mono.data(), mono.size()) != EBUR128_SUCCESS) throw std::bad_alloc();
    peak_ = std::max(peak_, Peak(mono));
}

std::vector<std::pair<std::string, std::string>> TrackLoudness::ReplayGainTags() const {
    double lufs = 0;
    // Silence measures as minus infinity, which would give no usable gain.
    if (ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return {};
    char gain[32], peak[32];
    // A track at -14.75 LUFS gets -3.25 dB.
    std::snprintf(gain, sizeof gain, "%.2f dB", kReferenceLufs - lufs);
    // Of full scale, as libebur128 gives a 16-bit sample's.
    std::snprintf(peak, sizeof peak, "%.6f", peak_ / 32768.0);
    return {{"REPLAYGAIN_TRACK_GAIN", gain}, {"REPLAYGAIN_TRACK_PEAK", peak}};
}

}  // namespace render
