#include "platform/runtime/runtime_hooks.h"
#include "platform/pc.h"

#include "platform/runtime/runtime.h"

namespace platform {
namespace {
Pc* g_current = nullptr;
}

Pc::Pc(BootOptions options) : dos(machine, std::move(options.dos)) {
    for (ResidentProgram& resident : options.residents) resident(*this);

    // Load the program: one block, owned by its own PSP.
    const MemoryArena::Result block = dos.arena().AllocateForProgram(ProgramImage::kParagraphs);
    program.psp = block.segment;
    program.code = uint16_t(program.psp + ProgramImage::kPspParagraphs);
    program.data = uint16_t(program.code + ProgramImage::kCodeParagraphs);
    program.stack = uint16_t(program.data + ProgramImage::kDataParagraphs);
    program.heap = uint16_t(program.stack + ProgramImage::kStackParagraphs);
    machine.memory().Write16(FarPtr{program.psp, 0}.Linear(), 0x20CD);  // INT 20h, as every PSP begins
    dos.set_current_psp(program.psp);

    StartRuntime(*this);
}

Pc& ThePc() { return *g_current; }

void AttachPc(Pc* pc) { g_current = pc; }

}  // namespace platform
