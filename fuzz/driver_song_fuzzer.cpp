// Random songs against the driver's playback: the input is a CMF file,
// started as the player starts one and played with calls of every kind
// thrown in at moments the input decides. Any fault is a crash; so is a
// write to memory other than the status byte, a chip register out of range,
// or a key-on of a drum voice's own B register while rhythm mode is on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <adplug/opl.h>

#include "platform/opl/registers/opl_registers.h"
#include "song_rig.h"

using namespace platform;
using driver_rig::SongRig;

namespace {

// The chip's side: what a driver may never do to an OPL2.
class CheckingOpl final : public Copl {
public:
    void write(int reg, int val) override {
        if (reg < 0 || reg > 0xFF || val < 0 || val > 0xFF) std::abort();
        if (reg == opl::kRhythm) rhythm_ = (val & opl::kRhythmOn) != 0;
        const bool drum_voice = reg >= opl::kKeyBlockFnum + 6 && reg <= opl::kKeyBlockFnum + 8;
        if (rhythm_ && drum_voice && (val & opl::kKeyOn) != 0) std::abort();
    }
    void init() override { rhythm_ = false; }
    void update(short* buf, int samples) override { std::memset(buf, 0, size_t(samples) * sizeof *buf); }

private:
    bool rhythm_ = false;
};

// The calls come from the input itself, so each one replays the same.
uint64_t Hash(std::span<const uint8_t> data) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : data) h = (h ^ b) * 1099511628211ull;
    return h | 1;
}

uint64_t Next(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

constexpr size_t kBlock = 4096;
constexpr int kBlocks = 1500;  // two minutes of music at most

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFF) return 0;
    const std::span<const uint8_t> image(data, size);
    CheckingOpl chip;
    SongRig rig(image, chip);
    const std::vector<uint8_t> before(rig.memory().data(), rig.memory().data() + kAddressSpace);

    rig.Start();
    FmPlayback& p = rig.playback();
    uint64_t dice = Hash(image);
    std::vector<int16_t> out(kBlock);
    for (int i = 0; i < kBlocks && (p.chip_running() || p.music_active()); ++i) {
        p.Interrupt(out);
        const uint64_t roll = Next(dice);
        if (roll % 8 != 0) continue;
        const uint16_t arg = uint16_t(roll >> 16);
        const FarPtr inside = rig.At(uint16_t(arg % size));
        switch ((roll >> 3) % 9) {
            case 0: p.Pause(); break;
            case 1: p.Resume(); break;
            case 2: p.SetTranspose(int16_t(arg)); break;
            case 3: p.SetDriverClock(arg); break;
            case 4: p.SetInstruments(inside, uint16_t(roll >> 32)); break;
            case 5: p.Play(inside); break;
            case 6:
                if (roll % 64 == 0) p.Stop();
                break;
            case 7:
                if (roll % 64 == 0) p.Reset();
                break;
            default: p.Resume(); break;
        }
    }

    const uint32_t status = rig.status_address().Linear();
    const uint8_t* after = rig.memory().data();
    if (std::memcmp(after, before.data(), status) != 0 ||
        std::memcmp(after + status + 1, before.data() + status + 1, kAddressSpace - status - 1) != 0) {
        std::abort();
    }
    return 0;
}
