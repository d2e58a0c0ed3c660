#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/machine/far_ptr.h"
#include "platform/machine/registers.h"
#include "platform/runtime/call_site.h"
#include "platform/runtime/pstring.h"

// The language runtime the program is written against: the services a DOS
// program reaches through its compiler's system and DOS units. What the
// platform itself asks of the runtime is in runtime_hooks.h.
namespace platform {

// INT n on the current PC.
void Intr(uint8_t n, Registers& regs);
// INT 21h.
void MsDos(Registers& regs);

// Memory of the current PC.
uint8_t Mem(uint16_t segment, uint16_t offset);
uint16_t MemW(uint16_t segment, uint16_t offset);
// A block move from host data into emulated memory.
void Move(std::span<const uint8_t> source, FarPtr dest);

// The interrupt flag: DisableInterrupts (PUSHF; CLI) reports whether
// interrupts were enabled, RestoreInterrupts (POPF) puts that back.
bool DisableInterrupts();
void RestoreInterrupts(bool were_enabled);

// The program's data segment.
uint16_t DSeg();

// A byte of the program's global data at a fixed offset of its data segment,
// so that its address can be handed to another program. Every read is a
// fresh load from memory.
class DataByte {
public:
    DataByte();
    uint16_t Offset() const { return offset_; }
    uint8_t Load() const;
    void Store(uint8_t value) const;

private:
    uint16_t offset_;
};

// Command line.
uint16_t ParamCount();
PString<255> ParamStr(uint16_t index);

// The environment variable `name` (upper-cased, as DOS looks it up).
PString<255> GetEnv(const PString<255>& name);

// Date (day of week 0 = Sunday) and time of day, from DOS.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);

// Exit procedures run, newest first, on every end of the run: Halt, a fatal
// error and a break.
void AddExitProc(std::function<void()> proc);

// Ends the run with `code` after the exit procedures.
[[noreturn]] void Halt(int code);

// The fatal error exit: "Runtime error N at PLACE." on standard output, exit
// code N. PLACE is the call site in the program.
[[noreturn]] void RunError(uint16_t code, CallSite place = CallSite::Current());

}  // namespace platform
