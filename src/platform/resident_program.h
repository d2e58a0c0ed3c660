#pragma once
#include <functional>
#include <memory>

namespace platform {

class Pc;

// A program that stays resident beside the one the PC runs (the FM driver).
// The PC owns it and destroys it before anything else of the machine, since
// it may run threads and keeps handlers in the machine's memory.
class ResidentProgram {
public:
    virtual ~ResidentProgram() = default;
    // Still at work for the listener after the program has ended (the chip
    // ringing out): the run waits for it before it gives the terminal back,
    // and the wake line is raised when it is done.
    virtual bool Lingering() const { return false; }
    // Ends that work now (the user asked to leave).
    virtual void CutLinger() {}
};

// Installs a resident at boot, after DOS and before the program is loaded:
// it takes its own DOS block and vector. nullptr: nothing stays resident.
using InstallResident = std::function<std::unique_ptr<ResidentProgram>(Pc&)>;

}  // namespace platform
