#include "register_storm.h"

#include <algorithm>
#include <array>

namespace opl_test {
namespace {

constexpr uint64_t kTail = 4096;

// Reads the input byte by byte; past its end every byte is 0.
class Input {
public:
    explicit Input(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool empty() const { return at_ >= bytes_.size(); }
    uint8_t Next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The registers of the whole chip: the test register (with waveform select
// enable), the timers and their control, CSM and note select, rhythm.
constexpr std::array<uint8_t, 6> kChipRegisters = {0x01, 0x02, 0x03, 0x04, 0x08, 0xBD};

// Operator offsets of a channel's modulator (its carrier is 3 above).
constexpr std::array<uint8_t, 9> kModulatorOffset = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

}  // namespace

RegisterStream DecodeStorm(std::span<const uint8_t> bytes, uint64_t max_samples) {
    RegisterStream s;
    Input in(bytes);
    uint64_t now = 0;
    auto write = [&](uint8_t reg, uint8_t value) { s.writes.push_back({now, reg, value}); };
    while (!in.empty() && now < max_samples) {
        const uint8_t command = in.Next();
        switch (command & 15) {
            case 6:
            case 7: now += in.Next(); break;
            case 8: now += uint64_t(in.Next()) * 16; break;
            case 9: {
                const uint8_t reg = kChipRegisters[in.Next() % kChipRegisters.size()];
                write(reg, in.Next());
                break;
            }
            case 10:
            case 11: {  // a loud note on one channel, keyed on
                const int channel = in.Next() % 9;
                const uint8_t mod = kModulatorOffset[channel], car = uint8_t(mod + 3);
                for (const uint8_t op : {mod, car}) {
                    write(uint8_t(0x20 + op), in.Next());
                    write(uint8_t(0x40 + op), in.Next() & 0xC7);  // no more than 5 steps of 0.75 dB down
                    write(uint8_t(0x60 + op), in.Next() | 0x80);  // an attack that gets somewhere
                    write(uint8_t(0x80 + op), in.Next());
                    write(uint8_t(0xE0 + op), in.Next());
                }
                write(uint8_t(0xC0 + channel), in.Next());
                write(uint8_t(0xA0 + channel), in.Next());
                write(uint8_t(0xB0 + channel), in.Next() | 0x20);
                break;
            }
            case 12: {  // a storm of key-ons and key-offs, all at one moment
                const int count = (in.Next() & 0x7F) * 16 + 1;
                uint8_t x = in.Next() | 1;
                for (int i = 0; i < count; ++i) {
                    x = uint8_t(x * 5 + 1);
                    write(uint8_t(0xB0 + i % 9), x);
                }
                break;
            }
            case 13: now += (uint64_t(in.Next()) + 1) * 128; break;  // up to 0.66 s
            default: {                                               // any register at all
                const uint8_t reg = in.Next();
                write(reg, in.Next());
                break;
            }
        }
    }
    s.samples = std::min(now, max_samples) + kTail;
    return s;
}

}  // namespace opl_test
