#pragma once
// Songs written by our score compiler, played on the driver's playback into a
// recording chip, and what the register writes mean read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "probe_opl.h"
#include "song_rig.h"
#include "test_song.h"

namespace driver_rig {

// The clock of a song at 96 ticks a second, and an instrument with a release.
constexpr uint64_t kDivisor96 = 1193180 / 96;  // 12428
constexpr const char* kOrgan = "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n";

// The sample an event at `tick` falls on, from the timer's own arithmetic:
// each tick lasts divisor / 1193180 s, and the chip plays 49716 samples a second.
inline uint64_t TickSample(uint64_t tick, uint64_t divisor) { return tick * divisor * 49716 / 1193180; }

// A key-on of a melodic voice as the chip saw it: B0h+voice with bit 5
// rising, the F-number from A0h+voice and B0h+voice at that moment.
struct KeyOn {
    uint64_t sample;  // from the song's start
    int voice;
    int fnum;
    int block;
};

// A song played into a recording chip.
struct PlayedSong {
    ProbeOpl chip;
    std::unique_ptr<SongRig> rig;
    uint64_t start = 0;  // the chip's sample count when the song began

    explicit PlayedSong(std::string_view score) : PlayedSong(CompiledSong(score)) {}
    explicit PlayedSong(const std::vector<uint8_t>& image) : rig(std::make_unique<SongRig>(image, chip)) {
        rig->Start();
        start = chip.samples;
    }
    platform::FmPlayback& playback() { return rig->playback(); }
    void Run(size_t samples) { rig->Run(samples); }

    // Writes since the song began.
    std::vector<ProbeOpl::Write> Writes() const {
        std::vector<ProbeOpl::Write> w;
        for (const ProbeOpl::Write& x : chip.writes) {
            if (x.sample >= start) w.push_back({x.sample - start, x.reg, x.value});
        }
        return w;
    }
    // Writes the song made to one register, from its start.
    std::vector<ProbeOpl::Write> WritesTo(uint8_t reg) const {
        std::vector<ProbeOpl::Write> w;
        for (const ProbeOpl::Write& x : Writes()) {
            if (x.reg == reg) w.push_back(x);
        }
        return w;
    }
    // The chip's registers once every write up to `sample` of the song was made.
    std::array<int, 256> RegsAt(uint64_t sample) const {
        std::array<int, 256> regs{};
        for (const ProbeOpl::Write& x : chip.writes) {
            if (x.sample > start + sample) break;
            regs[x.reg] = x.value;
        }
        return regs;
    }
    // Every key-on of the song, replaying the register writes.
    std::vector<KeyOn> KeyOns() const {
        std::array<int, 256> regs{};
        for (const ProbeOpl::Write& x : chip.writes) {
            if (x.sample >= start) break;
            regs[x.reg] = x.value;
        }
        std::vector<KeyOn> ons;
        for (const ProbeOpl::Write& x : Writes()) {
            const int before = regs[x.reg];
            regs[x.reg] = x.value;
            if (x.reg >= 0xB0 && x.reg <= 0xB8 && (x.value & 0x20) && !(before & 0x20)) {
                const int v = x.reg - 0xB0;
                ons.push_back({x.sample, v, regs[0xA0 + v] | ((x.value & 3) << 8), (x.value >> 2) & 7});
            }
        }
        return ons;
    }
};

// The F-number of the driver's pitch table at step i of an octave (64 steps a
// semitone): a C of 342.922 on a 50 kHz clock and equal steps above it.
inline int TableFnum(int step) { return int(std::lround(342.922 * std::exp2(step / 768.0))); }

// The frequency an OPL2 plays for an F-number and block at multiplier 1.
inline double OplHz(int fnum, int block) { return fnum * 49716.0 / std::exp2(20 - block); }

}  // namespace driver_rig
