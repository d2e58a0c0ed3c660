#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/loaded_program.h"
#include "platform/machine/machine.h"
#include "platform/resident_program.h"

namespace platform {

struct BootOptions {
    DosConfig dos;
    ProgramSizes program;
    std::vector<InstallResident> residents;
};

// One emulated PC, booted: the vector table, DOS, the resident programs, and
// the program loaded with its runtime started. Tests boot a fresh one each.
// Booting throws std::length_error when the PC cannot hold what it is asked
// to: more parameters than a program can count, a program larger than
// memory.
class Pc {
public:
    explicit Pc(BootOptions options = {});
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // The first resident of type T, or nullptr.
    template <class T>
    T* resident() const {
        for (const auto& r : residents_) {
            if (T* found = dynamic_cast<T*>(r.get())) return found;
        }
        return nullptr;
    }

    // Whether any resident is still at work for the listener; CutLinger
    // tells them all to stop.
    bool Lingering() const;
    void CutLinger();

    Machine machine;
    Dos dos;
    ProgramImage program;
    RuntimeState runtime;

private:
    void StartProgram();

    std::vector<std::unique_ptr<ResidentProgram>> residents_;
};

// The PC the program runs on; the runtime's free functions reach it here.
// It is the calling thread's own: a host may run the program's procedures on
// several threads at once, each on a PC of its own (the render tool loads
// its songs so).
Pc& ThePc();
// Makes `pc` this thread's current PC (nullptr: none).
void AttachPc(Pc* pc);

}  // namespace platform
