#pragma once
#include <cstdint>

namespace platform {

// The header of a Creative Music File, as it lies at the start of the file:
// little-endian words at these byte offsets. Both sides of the format use
// it: the driver's reader and the score compiler that writes the songs.
struct CmfLayout {
    static constexpr char kSignature[4] = {'C', 'T', 'M', 'F'};
    static constexpr uint32_t kVersion = 0x04;
    static constexpr uint16_t kVersion10 = 0x0100;
    static constexpr uint16_t kVersion11 = 0x0101;
    static constexpr uint32_t kInstrumentOffset = 0x06;
    static constexpr uint32_t kMusicOffset = 0x08;
    static constexpr uint32_t kTicksPerQuarter = 0x0A;
    static constexpr uint32_t kTicksPerSecond = 0x0C;
    static constexpr uint32_t kTitleOffset = 0x0E;
    static constexpr uint32_t kComposerOffset = 0x10;
    static constexpr uint32_t kRemarksOffset = 0x12;
    static constexpr uint32_t kChannelsInUse = 0x14;    // 16 bytes, 1 for each channel the music uses
    static constexpr uint32_t kInstrumentCount = 0x24;  // a byte in 1.0, a word in 1.1
    static constexpr uint32_t kTempo = 0x26;            // 1.1 only
    // Where each version's header ends: 1.0 after its count byte, 1.1 after
    // its tempo word.
    static constexpr uint32_t kHeaderSize10 = 0x25;
    static constexpr uint32_t kHeaderSize11 = 0x28;
    // What the checks read of any version: everything up to a count word.
    static constexpr uint32_t kCheckedHeaderSize = 0x26;
    static constexpr uint32_t kInstrumentSize = 16;
};

}  // namespace platform
