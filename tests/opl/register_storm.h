#pragma once
// A register stream read from arbitrary bytes, for the fuzzer and the
// suite's fixed-seed run: writes to any register, the chip-wide ones
// (waveform select enable, timers, CSM and note select, rhythm and the
// depths of BDh), notes made to sound, key-on storms past the depth of the
// chip's write queue, and waits from none to seconds.
#include <cstdint>
#include <span>

#include "chip_comparison.h"

namespace opl_test {

// The stream `bytes` spell, cut short at `max_samples`; it plays on a while
// after its last write, for the writes to be heard.
RegisterStream DecodeStorm(std::span<const uint8_t> bytes, uint64_t max_samples);

}  // namespace opl_test
