#pragma once
#include <memory>

class Copl;

namespace platform {

// The chip emulators the driver can play through, both from libadplug.
enum class OplCore {
    kNuked,   // Nuked OPL3 in its OPL2 mode: the most exact
    kDosBox,  // the DOSBox core: several times faster
};

// A chip of the given core producing mono 16-bit samples at 49716 Hz, every
// register 0. The DOSBox core keeps its state in shared tables, so only one
// may exist in a process at a time: while one does, asking for another gives
// a Nuked chip instead.
std::unique_ptr<Copl> MakeOplChip(OplCore core);

}  // namespace platform
