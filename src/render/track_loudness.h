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

    // The samples of a track at `rate` whose every channel is the chip's
    // mono output: they are measured once, as the two equal channels a
    // player makes of a mono track, so a mono file gets the gain of its
    // stereo twin, and a stereo file costs no more to measure.
    explicit TrackLoudness(uint32_t rate);
    ~TrackLoudness();
    TrackLoudness(const TrackLoudness&) = delete;
    TrackLoudness& operator=(const TrackLoudness&) = delete;

    // The next samples of the one channel.
    void Add(std::span<const int16_t> mono);

    // REPLAYGAIN_TRACK_GAIN ("-3.25 dB") and REPLAYGAIN_TRACK_PEAK
    // ("0.912345", of full scale) with their values; none for a track too
    // quiet to measure (silence, or no more than 400 ms of it).
    std::vector<std::pair<std::string, std::string>> ReplayGainTags() const;

private:
    ebur128_state* state_;
    // The loudest sample's distance from 0, kept here: libebur128's own
    // sample peak adds a seventh to what its loudness costs.
    int peak_ = 0;
};

}  // namespace render
