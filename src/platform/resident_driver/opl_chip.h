#pragma once
#include <cstdint>
#include <memory>

class Copl;

namespace platform {

// The rate the chip plays at: the OPL2's 3.579545 MHz clock over 72. Every
// core here is clocked at it, and the driver keeps time in its samples.
inline constexpr uint32_t kOplSampleRate = 49716;

// The chip emulators the driver can play through, both from libadplug.
enum class OplCore {
    kNuked,   // Nuked OPL3 in its OPL2 mode: the most exact
    kDosBox,  // the DOSBox core: several times faster
};

// A chip of the given core producing mono 16-bit samples at kOplSampleRate, every
// register 0. The DOSBox core keeps its state in shared tables, so only one
// may exist in a process at a time: while one does, asking for another gives
// a Nuked chip instead.
std::unique_ptr<Copl> MakeOplChip(OplCore core);

}  // namespace platform
