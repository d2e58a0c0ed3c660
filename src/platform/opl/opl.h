#pragma once
// The OPL2 chip's door: its rate, the chip cores as a table, and what a
// register write is.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class Copl;

namespace platform {

// The rate the chip plays at: the OPL2's 3.579545 MHz clock over 72. Every
// core here is clocked at it, and the driver keeps time in its samples.
inline constexpr uint32_t kOplSampleRate = 49716;

// One register write the bus made, at its moment in output samples since boot.
struct OplWrite {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
};

struct OplCore;

// Gives a chip back: a core that may run once per process is free again.
struct ReleaseOplChip {
    const OplCore* core = nullptr;
    void operator()(Copl* chip) const;
};
using OplChip = std::unique_ptr<Copl, ReleaseOplChip>;

// A chip emulator the driver can play through: one row of the table below.
struct OplCore {
    std::string_view name;      // as KORVANE_OPL and korvane-render's --opl take it
    std::string_view strength;  // what it is chosen for, for the help
    // A chip producing mono 16-bit samples at kOplSampleRate, every register 0.
    std::unique_ptr<Copl> (*make)();
    // The core keeps its state in tables of the whole process: only one of
    // its chips may exist at a time, so its songs render side by side only
    // in processes apart.
    bool once_per_process;
};

// Every core, the default first.
std::span<const OplCore> OplCores();
const OplCore& DefaultOplCore();
// The core of that name in any letter case; nullptr when there is none.
const OplCore* FindOplCore(std::string_view name);
// The names of every core, "a or b".
std::string OplCoreNames();

// A chip of `core`. A second chip of a core that may run once per process,
// while the first still exists, is a fault of the caller: std::logic_error.
OplChip MakeOplChip(const OplCore& core);

}  // namespace platform
