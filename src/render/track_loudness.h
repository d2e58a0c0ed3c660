#pragma once
#include <ebur128.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace render {

// A track's loudness as EBU R128 measures it, through libebur128: its
// integrated loudness over the whole track and its sample peak, for the
// ReplayGain 2.0 tags players read.
class TrackLoudness {
public:
    // ReplayGain 2.0's reference: a track's gain brings it to this.
    static constexpr double kReferenceLufs = -18;

    // Samples of `channels` interleaved channels at `rate`. A mono track is
    // measured as the two equal channels a player makes of it, so it gets
    // the gain of its stereo twin.
    TrackLoudness(unsigned channels, uint32_t rate);
    ~TrackLoudness();
    TrackLoudness(const TrackLoudness&) = delete;
    TrackLoudness& operator=(const TrackLoudness&) = delete;

    void Add(std::span<const int16_t> interleaved);

    // REPLAYGAIN_TRACK_GAIN ("-3.25 dB") and REPLAYGAIN_TRACK_PEAK
    // ("0.912345", of full scale) with their values; none for a track too
    // quiet to measure (silence, or no more than 400 ms of it).
    std::vector<std::pair<std::string, std::string>> ReplayGainTags() const;

private:
    ebur128_state* state_;
    unsigned channels_;
};

}  // namespace render
