#include "platform/runtime/runtime_hooks.h"
#include "platform/pc.h"

#include "platform/runtime/runtime.h"

namespace platform {
namespace {
Pc* g_current = nullptr;
}

Pc::Pc(BootOptions options) : dos(machine, std::move(options.dos)) {
    for (InstallResident& install : options.residents) {
        if (std::unique_ptr<ResidentProgram> resident = install(*this)) residents_.push_back(std::move(resident));
    }

    // Load the program: one block, owned by its own PSP.
    const MemoryArena::Result block = dos.arena().Allocate(ProgramImage::kParagraphs, MemoryArena::kOwnerDos);
    program.psp = block.segment;
    program.code = uint16_t(program.psp + ProgramImage::kPspParagraphs);
    program.data = uint16_t(program.code + ProgramImage::kCodeParagraphs);
    program.stack = uint16_t(program.data + ProgramImage::kDataParagraphs);
    program.heap = uint16_t(program.stack + ProgramImage::kStackParagraphs);
    machine.memory().Write16(uint32_t(block.segment - 1) * 16 + 1, program.psp);
    machine.memory().Write16(FarPtr{program.psp, 0}.Linear(), 0x20CD);  // INT 20h, as every PSP begins
    dos.set_current_psp(program.psp);

    StartRuntime(*this);
}

// The residents go first, newest first, while the machine they use is whole.
Pc::~Pc() {
    while (!residents_.empty()) residents_.pop_back();
}

Pc& ThePc() { return *g_current; }

void AttachPc(Pc* pc) { g_current = pc; }

}  // namespace platform
