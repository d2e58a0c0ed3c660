#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/opl/opl.h"
#include "render/song_header.h"

namespace render {

// VGM counts its time in samples at 44,100 Hz, whatever the chip's rate.
inline constexpr uint32_t kVgmRate = 44100;

// A moment in chip samples as VGM samples, rounded to the nearest: each
// moment is rounded by itself, so no error adds up over a song.
inline uint64_t VgmSamples(uint64_t chip_samples) {
    return (chip_samples * kVgmRate + platform::kOplSampleRate / 2) / platform::kOplSampleRate;
}

// A song's register stream as a VGM file, version 1.51: one YM3812 at its
// 3,579,545 Hz clock, every write a 5Ah command at its moment, the waits
// between them in their shortest commands, 66h at the end, no loop, and a
// GD3 tag naming the song.
class VgmFile {
public:
    // The next writes, in order, their moments in chip samples since boot.
    void Add(std::span<const platform::OplWrite> writes);
    // The whole file, the music ending at `end` chip samples (no earlier
    // than the last write).
    std::string Finish(uint64_t end, const SongHeader& header);

private:
    void WaitUntil(uint64_t chip_sample);

    std::string commands_;
    uint64_t waited_ = 0;  // VGM samples the commands wait for
};

// The shortest commands that wait `samples` VGM samples: 61h waits up to
// 65,535 in three bytes, 62h, 63h and 7nh 735, 882 and n + 1 in one.
std::string VgmWait(uint64_t samples);

}  // namespace render
