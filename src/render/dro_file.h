#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/opl/opl.h"

namespace render {

// A moment in chip samples as whole milliseconds, rounded to the nearest:
// each moment is rounded by itself, so no error adds up over a song.
inline uint64_t DroMilliseconds(uint64_t chip_samples) {
    return (chip_samples * 1000 + platform::kOplSampleRate / 2) / platform::kOplSampleRate;
}

// A song's register stream as a DRO file, version 2.0: one OPL2, commands
// and data interleaved, uncompressed. Each write is a pair of its register's
// index in the file's codemap (the registers in the order of their first
// writes) and its value; the delays between them are pairs of the short
// (1-256 ms) and long (256 ms steps) delay codes, which follow the codemap.
class DroFile {
public:
    // The next writes, in order, their moments in chip samples since boot.
    void Add(std::span<const platform::OplWrite> writes);
    // The whole file, the music ending at `end` chip samples (no earlier
    // than the last write).
    std::string Finish(uint64_t end);

private:
    void DelayUntil(uint64_t chip_sample);

    std::string pairs_;
    std::vector<uint8_t> codemap_;
    std::vector<int> index_ = std::vector<int>(256, -1);  // register -> its codemap index
    uint64_t delayed_ = 0;                                // milliseconds the pairs delay for
};

}  // namespace render
