#pragma once
#include <array>
#include <cstdint>

#include "platform/fmdrv/guest_span.h"
#include "platform/machine/memory.h"

namespace platform {

// The eleven bytes of an instrument record that program the chip, in file
// order: 20h, 40h, 60h, 80h and E0h for modulator then carrier each, then C0h.
struct InstrumentRecord {
    enum Byte {
        kModCharacter,
        kCarCharacter,
        kModLevel,
        kCarLevel,
        kModAttackDecay,
        kCarAttackDecay,
        kModSustainRelease,
        kCarSustainRelease,
        kModWave,
        kCarWave,
        kFeedbackConnection,
        kSize
    };
    std::array<uint8_t, kSize> bytes{};

    uint8_t operator[](Byte b) const { return bytes[b]; }
};

// Where program changes take their instruments from: the song's table, read
// in place from emulated memory, or, until a song supplies one, the driver's
// own bank of sixteen.
class InstrumentBank {
public:
    static constexpr uint32_t kRecordSize = 16;
    static constexpr uint16_t kDefaultCount = 16;

    // The song's table of `count` records. Only records wholly inside `span`
    // count; none at all falls back to the driver's bank.
    void UseTable(const Memory& memory, GuestSpan span, uint16_t count);
    void UseDefault();

    // The instrument a program number selects: programs wrap around the count.
    InstrumentRecord Get(uint8_t program) const;
    uint16_t count() const { return count_; }
    bool from_song() const { return memory_ != nullptr; }

private:
    const Memory* memory_ = nullptr;
    uint32_t table_ = 0;
    uint16_t count_ = kDefaultCount;
};

// The instrument the driver loads into every channel at reset.
InstrumentRecord ResetInstrument();

}  // namespace platform
