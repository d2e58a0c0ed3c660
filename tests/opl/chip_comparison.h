#pragma once
// Our YM3812 core against the oracle, libadplug's Nuked OPL3 as the player's
// "nuked" core drives it, sample for sample over one stream of writes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace opl_test {

// A register write made once `sample` samples have been played.
struct TimedWrite {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
};

// Writes in the order made, their samples never falling, and how long to play.
struct RegisterStream {
    std::vector<TimedWrite> writes;
    uint64_t samples = 0;
};

// Where the two chips first parted.
struct Difference {
    uint64_t sample;
    int16_t oracle;
    int16_t ours;
    std::vector<TimedWrite> writes_before;  // the last few made before it
};

// Plays the stream into both chips, each run between writes in blocks of at
// most a driver's output block, and compares every sample.
std::optional<Difference> FirstDifference(const RegisterStream& stream);

// "sample N: oracle A, ours B, after: @sample reg=value ...".
std::string Describe(const Difference& d);

}  // namespace opl_test
