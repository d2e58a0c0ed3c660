#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"
#include "platform/machine/registers.h"
#include "platform/machine/wake_line.h"

namespace platform {

// The emulated PC's processor side: memory, the interrupt vector table, host
// code standing at real-mode code addresses, and the interrupt flag.
class Machine {
public:
    using Handler = std::function<void(Registers&)>;
    // Sees every software interrupt: its number, the registers it was issued
    // with and the registers it returned.
    using Tracer = std::function<void(uint8_t n, const Registers& in, const Registers& out)>;

    // The ROM segment that holds the IRET stub every vector starts on.
    static constexpr uint16_t kRomSegment = 0xF000;
    static constexpr uint16_t kIretOffset = 0xFF53;

    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    // What a program waiting for a change sleeps on; shared bytes raise it.
    const WakeLine& wake_line() const { return wake_line_; }

    // The vector table is real bytes at 0000:0000, four per vector.
    FarPtr GetVector(uint8_t n) const;
    void SetVector(uint8_t n, FarPtr target);

    // Host code at a real-mode address: a vector pointing there runs it.
    void RegisterHandler(FarPtr code, Handler handler);
    // A fresh code address in the ROM segment, with the handler behind it.
    FarPtr AddRomHandler(Handler handler);

    // INT n: runs the code the vector names; a vector that points at no host
    // code behaves as IRET.
    void Intr(uint8_t n, Registers& regs);

    // Tracers see every Intr, in the order they were added.
    void AddTracer(Tracer tracer) { tracers_.push_back(std::move(tracer)); }

    // CLI: returns whether interrupts were enabled. While they are masked the
    // timer interrupt (the FM driver's playback) is held off.
    bool DisableInterrupts();
    // Puts the interrupt flag back as DisableInterrupts reported it.
    void RestoreInterrupts(bool were_enabled);
    bool InterruptsEnabled() const { return interrupts_enabled_.load(); }

    // Taken by a hardware interrupt (the driver's output thread) around its
    // service routine: waits while the program has interrupts masked.
    [[nodiscard]] std::unique_lock<std::mutex> AcceptHardwareInterrupt() {
        return std::unique_lock<std::mutex>(interrupt_line_);
    }

private:
    WakeLine wake_line_;
    Memory memory_;
    std::unordered_map<uint32_t, Handler> handlers_;
    std::vector<Tracer> tracers_;
    uint16_t next_rom_offset_ = 0x1000;
    std::atomic<bool> interrupts_enabled_{true};
    std::mutex interrupt_line_;
};

}  // namespace platform
