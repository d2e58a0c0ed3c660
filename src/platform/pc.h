#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime_state.h"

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

// What the program's executable asks of the loader, in paragraphs: its code,
// its global data, its stack and its heap at most. The host states them for
// the program it runs; the defaults are a small program's.
struct ProgramSizes {
    uint16_t code = 0;        // none: a host program's code runs on the host
    uint16_t data = 0x0100;   // 4 KiB: the runtime's buffers and the globals kept in emulated memory
    uint16_t stack = 0x0400;  // 16384 bytes
    uint16_t heap = 0x1000;   // 65536 bytes
};

struct BootOptions {
    DosConfig dos;
    ProgramSizes program;
    std::vector<InstallResident> residents;
};

// Where the program lies: one DOS block holding its PSP, code, data segment,
// stack and heap, in that order.
struct ProgramImage {
    static constexpr uint16_t kPspParagraphs = 0x10;

    ProgramSizes sizes;
    uint16_t psp = 0, code = 0, data = 0, stack = 0, heap = 0;

    // The whole block, PSP included.
    uint32_t paragraphs() const {
        return uint32_t(kPspParagraphs) + sizes.code + sizes.data + sizes.stack + sizes.heap;
    }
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
